#include "lab/hop_stats.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

Hop answered(int64_t sent, std::map<std::string, int64_t> ips, std::vector<double> samples) {
  Hop hop;
  hop.TTL = 3;
  hop.Sent = sent;
  for (const auto& [address, count] : ips) hop.Recv += count;
  hop.ips = std::move(ips);
  hop.samples = std::move(samples);
  hopStats(hop);
  return hop;
}

TEST(HopStats, WorkedExamples) {
  struct Case {
    const char* name;
    int64_t sent;
    std::map<std::string, int64_t> ips;
    std::vector<double> samples;
    double loss;
    const char* ip;
    bool isPrivate;
    double best, worst, avg, jitter;
  };
  const Case cases[] = {
      {"seven of ten", 10, {{"203.0.113.9", 7}}, std::vector<double>(7, 12), 30, "203.0.113.9", false, 12, 12, 12, 0},
      {"never probed", 0, {}, {}, 0, "", false, 0, 0, 0, 0},
      {"probed, never answered", 4, {}, {}, 100, "", false, 0, 0, 0, 0},
      {"most frequent address", 5, {{"10.0.0.1", 3}, {"203.0.113.9", 2}}, {1, 1, 1, 1, 1}, 0, "10.0.0.1", true, 1, 1,
       1, 0},
      {"three samples", 3, {{"198.51.100.1", 3}}, {5.04, 5.06, 9.0}, 0, "198.51.100.1", false, 5.0, 9.0, 6.4, 2.0},
      {"one sample", 1, {{"198.51.100.1", 1}}, {7.26}, 0, "198.51.100.1", false, 7.3, 7.3, 7.3, 0},
      {"one of three", 3, {{"192.168.1.1", 1}}, {2}, 66.7, "192.168.1.1", true, 2, 2, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Hop hop = answered(c.sent, c.ips, c.samples);
    EXPECT_DOUBLE_EQ(hop.Loss, c.loss);
    EXPECT_EQ(hop.IP, c.ip);
    EXPECT_EQ(hop.Private, c.isPrivate);
    EXPECT_DOUBLE_EQ(hop.Best, c.best);
    EXPECT_DOUBLE_EQ(hop.Worst, c.worst);
    EXPECT_DOUBLE_EQ(hop.Avg, c.avg);
    EXPECT_DOUBLE_EQ(hop.Jitter, c.jitter);
  }
}

TEST(HopStats, FiguresStayWhileLossRises) {
  Hop hop = answered(3, {{"198.51.100.1", 3}}, {10, 20, 30});
  const Hop before = hop;
  for (int round = 0; round < 5; ++round) {
    ++hop.Sent;
    hopStats(hop);
  }
  EXPECT_DOUBLE_EQ(hop.Loss, 62.5);
  EXPECT_EQ(hop.IP, before.IP);
  EXPECT_DOUBLE_EQ(hop.Best, before.Best);
  EXPECT_DOUBLE_EQ(hop.Worst, before.Worst);
  EXPECT_DOUBLE_EQ(hop.Avg, before.Avg);
  EXPECT_DOUBLE_EQ(hop.Jitter, before.Jitter);
}

TEST(HopStats, TiedAddressesKeepTheShownOne) {
  Hop hop = answered(2, {{"198.51.100.9", 1}, {"198.51.100.1", 1}}, {1, 1});
  const std::string shown = hop.IP;
  EXPECT_TRUE(shown == "198.51.100.9" || shown == "198.51.100.1");
  const std::string other = shown == "198.51.100.1" ? "198.51.100.9" : "198.51.100.1";
  ++hop.ips[other];
  hopStats(hop);
  EXPECT_EQ(hop.IP, other);  // ahead now
  ++hop.ips[shown];
  hopStats(hop);
  EXPECT_EQ(hop.IP, other);  // tied again: no flip back
}

TEST(IsPrivate, Ranges) {
  struct Case {
    const char* address;
    bool isPrivate;
  };
  const Case cases[] = {
      {"10.0.0.1", true},        {"10.255.255.255", true}, {"9.255.255.255", false},   {"11.0.0.0", false},
      {"172.16.0.1", true},      {"172.31.255.255", true}, {"172.32.0.1", false},      {"172.15.255.255", false},
      {"192.168.0.1", true},     {"192.169.0.1", false},   {"100.64.0.1", true},       {"100.127.255.255", true},
      {"100.128.0.1", false},    {"100.63.255.255", false}, {"169.254.1.1", true},     {"169.255.0.1", false},
      {"203.0.113.7", false},    {"8.8.8.8", false},       {"::ffff:10.1.2.3", true},  {"::ffff:8.8.8.8", false},
      {"fd00::1", false},        {"::1", false},           {"fe80::1", false},         {"router.example", false},
      {"", false},               {"10.0.0", false},        {"10.0.0.1 ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isPrivate(c.address), c.isPrivate) << '"' << c.address << '"';
}

TEST(HopStats, JsonKeysInOrderWithoutSamples) {
  Hop hop = answered(2, {{"10.0.0.1", 2}}, {1.25, 2.5});
  hop.Last = 2.5;
  JsonOut out;
  writeJson(out, hop);
  EXPECT_EQ(out.text(),
            R"({"ttl":3,"ip":"10.0.0.1","host":"","private":true,"sent":2,"recv":2,"loss":0,"last":2.5,)"
            R"("avg":1.9,"best":1.3,"worst":2.5,"jitter":1.3,"dest":false})");
}

}  // namespace
