#include "net/probe_error.h"
#include "net/tcp_ping.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(ProbeError, TimeoutIsOneSharedValue) {
  const ProbeError copy = errTimeout;
  EXPECT_EQ(copy, errTimeout);
  EXPECT_EQ(errTimeout.message(), "timeout");
  // The same text is not the same value.
  EXPECT_FALSE(ProbeError::text("timeout") == errTimeout);
  EXPECT_FALSE(ProbeError() == errTimeout);
  EXPECT_FALSE(static_cast<bool>(ProbeError()));
  EXPECT_EQ(ProbeError().message(), "");
}

TEST(ProbeError, ProbeErrTextIsItsKind) {
  const ProbeError unreach = ProbeError::probe({"unreach", "10.1.1.1"});
  EXPECT_EQ(unreach.message(), "unreach");
  ASSERT_NE(unreach.probeErr(), nullptr);
  EXPECT_EQ(unreach.probeErr()->From, "10.1.1.1");
}

TEST(Classify, EveryRuleInOrder) {
  const ProbeError unreach = ProbeError::probe({"unreach", "10.1.1.1"});
  const struct {
    const char* name;
    ProbeError error;
    const char* kind;
  } cases[] = {
      {"no error", ProbeError(), ""},
      {"probe record", unreach, "unreach"},
      {"wrapped probe record beats its text", ProbeError::wrap("connection refused", unreach), "unreach"},
      {"deeply wrapped probe record", ProbeError::wrap("a", ProbeError::wrap("b", unreach)), "unreach"},
      {"probe record beats an os code", ProbeError::wrap("x", ProbeError::probe({"other", ""})), "other"},
      {"the time-out value", errTimeout, "timeout"},
      {"wrapped time-out value, by its text", ProbeError::wrap("i/o timeout", errTimeout), "timeout"},
      {"ENETUNREACH", ProbeError::os(101, "x"), "unreach"},
      {"EHOSTUNREACH", ProbeError::os(113, "x"), "unreach"},
      {"WSAENETUNREACH", ProbeError::os(10051, "x"), "unreach"},
      {"WSAEHOSTUNREACH", ProbeError::os(10065, "x"), "unreach"},
      {"ECONNRESET", ProbeError::os(104, "x"), "refused"},
      {"ECONNREFUSED", ProbeError::os(111, "x"), "refused"},
      {"WSAECONNRESET", ProbeError::os(10054, "connection reset"), "refused"},
      {"WSAECONNREFUSED", ProbeError::os(10061, "x"), "refused"},
      {"ETIMEDOUT", ProbeError::os(110, "x"), "timeout"},
      {"WSAETIMEDOUT", ProbeError::os(10060, "x"), "timeout"},
      {"code beats text", ProbeError::os(111, "network is unreachable"), "refused"},
      {"wrapped code", ProbeError::wrap("dial tcp 1.2.3.4:80", ProbeError::os(113, "x")), "unreach"},
      {"unknown code falls to text", ProbeError::os(22, "connection Refused"), "refused"},
      {"unknown code, plain text", ProbeError::os(22, "invalid argument"), "other"},
      {"i/o timeout", ProbeError::text("dial tcp 1.2.3.4:80: i/o timeout"), "timeout"},
      {"upper case", ProbeError::text("TIMEOUT"), "timeout"},
      {"reset", ProbeError::text("read: connection reset by peer"), "refused"},
      {"forcibly closed", ProbeError::text("An existing connection was Forcibly Closed"), "refused"},
      {"unreachable", ProbeError::text("connect: No route, host Unreachable"), "unreach"},
      {"timeout beats unreachable", ProbeError::text("unreachable after timeout"), "timeout"},
      {"refused beats unreachable", ProbeError::text("unreachable, refused"), "refused"},
      {"no such host", ProbeError::text("lookup bad..name: no such host"), "other"},
      {"not ipv4", ProbeError::text("not ipv4"), "other"},
      {"icmp handle", ProbeError::text("icmp handle"), "other"},
      {"icmp status", ProbeError::text("icmp status 11050"), "other"},
      {"empty text", ProbeError::text(""), "other"},
  };
  for (const auto& c : cases) EXPECT_EQ(classify(c.error), c.kind) << c.name;
}

TEST(OwnFailure, OnlyThisProgramsOwnShortages) {
  const struct {
    const char* name;
    ProbeError error;
    bool own;
  } cases[] = {
      {"no error", ProbeError(), false},
      {"EMFILE", ProbeError::os(24, "socket"), true},
      {"ENFILE", ProbeError::os(23, "socket"), true},
      {"ENOMEM", ProbeError::os(12, "socket"), true},
      {"ENOBUFS", ProbeError::os(105, "write udp"), true},
      {"WSAEMFILE", ProbeError::os(10024, "socket"), true},
      {"WSAENOBUFS", ProbeError::os(10055, "socket"), true},
      {"wrapped EMFILE", ProbeError::wrap("dial tcp 1.2.3.4:80", ProbeError::os(24, "x")), true},
      {"no icmp handle", errNoHandle, true},
      {"no resources for an echo", errNoResources, true},
      {"the same text is not the value", ProbeError::text("icmp handle"), false},
      {"ECONNREFUSED", ProbeError::os(111, "x"), false},
      {"EHOSTUNREACH", ProbeError::os(113, "x"), false},
      {"an unknown code", ProbeError::os(22, "invalid argument"), false},
      {"the time-out value", errTimeout, false},
      {"a probe record", ProbeError::probe({"unreach", "10.1.1.1"}), false},
      {"text naming a shortage", ProbeError::text("too many open files"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(ownFailure(c.error), c.own) << c.name;
}

TEST(TcpPing, DialAddress) {
  EXPECT_EQ(dialAddress("2001:db8::1", 443), "[2001:db8::1]:443");
  EXPECT_EQ(dialAddress("192.0.2.10", 53), "192.0.2.10:53");
  EXPECT_EQ(dialAddress("example.com", 80), "example.com:80");
  EXPECT_EQ(dialAddress("::ffff:192.0.2.1", 0), "[::ffff:192.0.2.1]:0");
}

// Answers every name with fixed addresses or a fixed error, after a delay.
class FakeResolver : public Resolver {
 public:
  FakeResolver(std::vector<std::string> addresses, std::string error, std::chrono::milliseconds delay)
      : addresses_(std::move(addresses)), error_(std::move(error)), delay_(delay) {}

  Resolution lookup(const std::string& host, std::chrono::milliseconds limit, std::stop_token) override {
    asked.push_back(host);
    if (delay_ > limit) {
      std::this_thread::sleep_for(limit);
      return {{}, "lookup " + host + ": timeout"};
    }
    std::this_thread::sleep_for(delay_);
    return {addresses_, error_};
  }

  std::vector<std::string> asked;

 private:
  std::vector<std::string> addresses_;
  std::string error_;
  std::chrono::milliseconds delay_;
};

TEST(TcpPing, NameLookupFailuresAndTimeLimit) {
  FakeResolver failing({}, "lookup bad..name: no such host", 0ms);
  const auto failed = tcpPing("bad..name", 80, 1s, failing);
  EXPECT_EQ(failed.ms, 0);
  EXPECT_EQ(failed.error.message(), "dial tcp bad..name:80: lookup bad..name: no such host");
  EXPECT_EQ(classify(failed.error), "other");
  EXPECT_EQ(failing.asked, std::vector<std::string>{"bad..name"});

  FakeResolver empty({}, "", 0ms);
  EXPECT_EQ(classify(tcpPing("nothing.test", 80, 1s, empty).error), "other");

  // A lookup that outlasts the limit is the shared time-out.
  FakeResolver slow({"127.0.0.1"}, "", 500ms);
  const auto late = tcpPing("slow.test", 80, 100ms, slow);
  EXPECT_EQ(late.error, errTimeout);
  EXPECT_EQ(late.ms, 0);

  // Literals never reach the resolver.
  FakeResolver unused({}, "must not be asked", 0ms);
  tcpPing("127.0.0.1", 1, 200ms, unused);
  tcpPing("::1", 1, 200ms, unused);
  EXPECT_TRUE(unused.asked.empty());
}

}  // namespace
