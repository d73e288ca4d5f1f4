#include "net/icmp_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {

using namespace std::chrono_literals;

uint32_t address(const char* dotted) {
  return ipv4FromText(dotted).value_or(0);
}

// Answers every echo with a fixed record after a fixed delay, and remembers
// what it was asked.
class FakeIcmp : public IcmpBackend {
 public:
  struct Sent {
    uint32_t destination;
    std::string data;
    std::optional<uint8_t> ttl;
    uint32_t timeoutMs;
  };

  IcmpEcho answer;
  std::chrono::microseconds delay{0};
  bool canOpen = true;
  std::vector<Sent> sent;
  int opened = 0;
  int closed = 0;

  bool supported() const override { return canOpen; }

  std::unique_ptr<IcmpHandle> open() override {
    if (!canOpen) return nullptr;
    ++opened;
    return std::make_unique<Handle>(*this);
  }

 private:
  class Handle : public IcmpHandle {
   public:
    explicit Handle(FakeIcmp& owner) : owner_(owner) {}
    ~Handle() override { ++owner_.closed; }
    IcmpEcho sendEcho(uint32_t destination, std::string_view data, std::optional<uint8_t> ttl,
                      uint32_t timeoutMs) override {
      owner_.sent.push_back({destination, std::string(data), ttl, timeoutMs});
      std::this_thread::sleep_for(owner_.delay);
      return owner_.answer;
    }

   private:
    FakeIcmp& owner_;
  };
};

IcmpEcho reply(const char* from, uint32_t status, uint32_t roundTrip = 0, int replies = 1) {
  return {replies, {address(from), status, roundTrip}};
}

TEST(IcmpRules, ParsesOnlyIpv4) {
  EXPECT_EQ(parseIpv4("10.1.2.3"), address("10.1.2.3"));
  EXPECT_EQ(parseIpv4("::ffff:10.1.2.3"), address("10.1.2.3"));
  EXPECT_EQ(parseIpv4("::FFFF:0a01:0203"), address("10.1.2.3"));
  for (const char* bad : {"::1", "2001:db8::1", "localhost", "", "10.1.2", "10.1.2.3.4", "010.1.2.3", " 10.1.2.3",
                          "10.1.2.3:80", "::10.1.2.3", "::ffff:10.1.2.3%lo"}) {
    EXPECT_FALSE(parseIpv4(bad).has_value()) << bad;
  }
}

TEST(IcmpRules, RoundTripRule) {
  const struct {
    double wall;
    uint32_t reported;
    double expected;
  } cases[] = {
      {0.8, 0, 0.8}, {7.2, 3, 3.5}, {1.0, 0, 1.0}, {1.001, 0, 0.5}, {4.0, 3, 4.0}, {0.3, 12, 0.3}, {0, 0, 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(icmpRoundTrip(c.wall, c.reported), c.expected) << c.wall;
}

TEST(IcmpRules, PingStatusTable) {
  const struct {
    IcmpEcho echo;
    std::string kind;  // classify of the error
    std::string text;
    std::string from;  // of a ProbeErr
  } cases[] = {
      {reply("10.0.0.9", 0), "", "", ""},
      {reply("0.0.0.0", 0, 0, 0), "timeout", "timeout", ""},
      {reply("10.0.0.9", 0, 0, 0), "timeout", "timeout", ""},
      {reply("10.0.0.9", 11010), "timeout", "timeout", ""},
      {reply("10.0.0.1", 11002), "unreach", "unreach", "10.0.0.1"},
      {reply("10.0.0.1", 11003), "unreach", "unreach", "10.0.0.1"},
      {reply("10.0.0.1", 11004), "unreach", "unreach", "10.0.0.1"},
      {reply("10.0.0.1", 11005), "unreach", "unreach", "10.0.0.1"},
      {reply("10.0.0.1", 11018), "unreach", "unreach", "10.0.0.1"},
      {reply("0.0.0.0", 11003), "unreach", "unreach", ""},
      {reply("10.0.0.1", 11013), "other", "icmp status 11013", ""},
      {reply("10.0.0.1", 11014), "other", "icmp status 11014", ""},
      {reply("10.0.0.1", 11050), "other", "icmp status 11050", ""},
      {reply("10.0.0.1", 11001), "other", "icmp status 11001", ""},
      {reply("0.0.0.0", 11006), "other", "icmp no resources", ""},
      {reply("0.0.0.0", 11006, 0, 0), "other", "icmp no resources", ""},
  };
  for (const auto& c : cases) {
    FakeIcmp fake;
    fake.answer = c.echo;
    const auto result = icmpPing(fake, "10.0.0.9", 1500ms);
    SCOPED_TRACE(c.echo.reply.status);
    EXPECT_EQ(classify(result.error), c.kind);
    EXPECT_EQ(result.error.message(), c.text);
    if (c.kind == "timeout") {
      EXPECT_EQ(result.error, errTimeout);
    }
    if (c.kind == "unreach") {
      ASSERT_NE(result.error.probeErr(), nullptr);
      EXPECT_EQ(result.error.probeErr()->From, c.from);
    }
    if (result.error) {
      EXPECT_EQ(result.ms, 0);
    }
    EXPECT_EQ(fake.opened, 1);
    EXPECT_EQ(fake.closed, 1);
  }
}

TEST(IcmpRules, HopStatusTable) {
  const struct {
    IcmpEcho echo;
    std::string from;
    bool reached;
    bool timedOut;
    std::string text;
  } cases[] = {
      {reply("10.0.0.9", 0), "10.0.0.9", true, false, ""},
      {reply("10.0.0.1", 11013), "10.0.0.1", false, false, ""},
      {reply("10.0.0.1", 11014), "10.0.0.1", false, false, ""},
      // The record decides, not the number of replies.
      {reply("10.0.0.1", 11013, 0, 0), "10.0.0.1", false, false, ""},
      {reply("0.0.0.0", 0, 0, 1), "", false, true, "timeout"},
      {reply("0.0.0.0", 11003), "", false, true, "timeout"},
      {reply("10.0.0.1", 11010), "", false, true, "timeout"},
      {reply("10.0.0.1", 11003), "10.0.0.1", false, false, "icmp status 11003"},
      {reply("10.0.0.1", 11018), "10.0.0.1", false, false, "icmp status 11018"},
      {reply("10.0.0.1", 11050), "10.0.0.1", false, false, "icmp status 11050"},
      // Nothing sent for want of buffers: no silence of the path.
      {reply("0.0.0.0", 11006), "", false, false, "icmp no resources"},
  };
  for (const auto& c : cases) {
    FakeIcmp fake;
    fake.answer = c.echo;
    const auto hop = icmpHop(fake, "10.0.0.9", 3, 1500ms);
    SCOPED_TRACE(c.echo.reply.status);
    EXPECT_EQ(hop.from, c.from);
    EXPECT_EQ(hop.reached, c.reached);
    EXPECT_EQ(hop.error.message(), c.text);
    EXPECT_EQ(hop.error == errTimeout, c.timedOut);
    if (c.timedOut) {
      EXPECT_EQ(hop.ms, 0);
    }
    EXPECT_EQ(fake.closed, fake.opened);
  }
}

TEST(IcmpRules, RequestAsSent) {
  FakeIcmp fake;
  fake.answer = reply("10.1.2.3", 0);
  icmpPing(fake, "::ffff:10.1.2.3", 1500900us);
  icmpHop(fake, "10.1.2.3", 260, 999us);
  icmpHop(fake, "10.1.2.3", 1, -5ms);
  ASSERT_EQ(fake.sent.size(), 3u);
  EXPECT_EQ(fake.sent[0].destination, address("10.1.2.3"));
  EXPECT_EQ(fake.sent[0].data, "OSPRELL-LINKWEFT-PING-0123456789");
  EXPECT_EQ(fake.sent[0].data.size(), 32u);
  EXPECT_FALSE(fake.sent[0].ttl.has_value());
  EXPECT_EQ(fake.sent[0].timeoutMs, 1500u);
  EXPECT_EQ(fake.sent[1].data, "OSPRELL-LINKWEFT-TRACE-012345678");
  EXPECT_EQ(fake.sent[1].data.size(), 32u);
  EXPECT_EQ(fake.sent[1].ttl, std::optional<uint8_t>(4));  // low 8 bits of 260
  EXPECT_EQ(fake.sent[1].timeoutMs, 0u);
  EXPECT_EQ(fake.sent[2].timeoutMs, 0u);
}

TEST(IcmpRules, WallTimeAgainstReportedTime) {
  FakeIcmp fake;
  // The call took far longer than the system measured: the reported midpoint.
  fake.answer = reply("10.1.2.3", 0, 3);
  fake.delay = 7200us;
  EXPECT_DOUBLE_EQ(icmpPing(fake, "10.1.2.3", 1s).ms, 3.5);
  fake.answer = reply("10.1.2.3", 11013, 3);
  EXPECT_DOUBLE_EQ(icmpHop(fake, "10.1.2.3", 1, 1s).ms, 3.5);
  // Within a millisecond of it: the finer wall time, in whole microseconds.
  fake.answer = reply("10.1.2.3", 0, 50);
  fake.delay = 0us;
  const double wall = icmpPing(fake, "10.1.2.3", 1s).ms;
  EXPECT_LT(wall, 50);
  EXPECT_DOUBLE_EQ(wall * 1000, std::round(wall * 1000));
}

TEST(IcmpRules, EarlyFailuresSendNothing) {
  FakeIcmp fake;
  fake.answer = reply("10.1.2.3", 0);
  for (const char* bad : {"example.com", "::1", "2001:db8::1", "garbage", ""}) {
    EXPECT_EQ(icmpPing(fake, bad, 1s).error.message(), "not ipv4") << bad;
    const auto hop = icmpHop(fake, bad, 1, 1s);
    EXPECT_EQ(hop.error.message(), "not ipv4");
    EXPECT_EQ(hop.from, "");
    EXPECT_FALSE(hop.reached);
  }
  EXPECT_EQ(fake.opened, 0);

  fake.canOpen = false;
  EXPECT_EQ(icmpPing(fake, "10.1.2.3", 1s).error.message(), "icmp handle");
  EXPECT_EQ(classify(icmpPing(fake, "10.1.2.3", 1s).error), "other");
  const auto hop = icmpHop(fake, "10.1.2.3", 1, 1s);
  EXPECT_EQ(hop.error.message(), "icmp handle");
  EXPECT_EQ(hop.ms, 0);
  EXPECT_TRUE(fake.sent.empty());
}

}  // namespace
