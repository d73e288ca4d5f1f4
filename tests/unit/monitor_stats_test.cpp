#include "monitor/monitor_stats.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

Stat withSamples(const std::vector<double>& samples, int failures = 0) {
  Stat stat = freshStat({"t", "T", "h", 1, "custom"});
  for (double ms : samples) recordProbe(stat, ProbeOutcome::connected, ms);
  for (int i = 0; i < failures; ++i) recordProbe(stat, ProbeOutcome::failed, 0);
  return stat;
}

TEST(MonitorStats, FirstProbeFails) {
  Stat stat = freshStat({"t", "T", "h", 1, "custom"});
  EXPECT_EQ(stat.Status, "pending");
  recordProbe(stat, ProbeOutcome::timedOut, 0);
  EXPECT_EQ(stat.Sent, 1);
  EXPECT_EQ(stat.Timeouts, 1);
  EXPECT_EQ(stat.Loss, 100);
  EXPECT_EQ(stat.Status, "down");
  EXPECT_EQ(stat.Score, 0);
  EXPECT_EQ(stat.History, std::deque<double>{-1});
  EXPECT_EQ(stat.Min, std::numeric_limits<double>::max());
}

TEST(MonitorStats, OneSuccess) {
  const Stat stat = withSamples({12.34});
  for (double figure : {stat.Last, stat.Min, stat.Max, stat.Avg, stat.P95}) EXPECT_EQ(figure, 12.3);
  EXPECT_EQ(stat.Jitter, 0);
  EXPECT_EQ(stat.Loss, 0);
  EXPECT_EQ(stat.Score, 100);
  EXPECT_EQ(stat.Status, "great");
  EXPECT_EQ(stat.History, std::deque<double>{12.3});
}

TEST(MonitorStats, WindowFigures) {
  std::vector<double> twenty;
  for (int i = 20; i >= 1; --i) twenty.push_back(i);  // arrival order is not sorted order
  EXPECT_EQ(withSamples(twenty).P95, 19);
  twenty.push_back(21);
  EXPECT_EQ(withSamples(twenty).P95, 20);

  const Stat stat = withSamples({10, 14, 12, 20});
  EXPECT_EQ(stat.Min, 10);
  EXPECT_EQ(stat.Max, 20);
  EXPECT_EQ(stat.Avg, 14);
  EXPECT_EQ(stat.Jitter, 4.7);  // (4 + 2 + 8) / 3
}

TEST(MonitorStats, ScoreAndStatus) {
  struct Case {
    const char* name;
    std::vector<double> samples;
    int failures;
    int score;
    const char* status;
  };
  const Case cases[] = {
      {"avg 110 jitter 10", {105, 115, 105, 115, 105, 115, 105, 115, 105, 115, 110}, 0, 72, "good"},
      {"loss of exactly 50 is down", {10}, 1, 0, "down"},
      {"loss just under 50", {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}, 10, 0, "poor"},
      {"79.99 truncates to 79", {110.1}, 0, 79, "good"},
      {"80 is great", {110}, 0, 80, "great"},
      {"60 is good", {190}, 0, 60, "good"},
      {"35 is fair", {290}, 0, 35, "fair"},
      {"34 is poor", {294}, 0, 34, "poor"},
      {"clamped at 0", {1000}, 0, 0, "poor"},
  };
  for (const auto& c : cases) {
    const Stat stat = withSamples(c.samples, c.failures);
    EXPECT_EQ(stat.Score, c.score) << c.name;
    EXPECT_EQ(stat.Status, c.status) << c.name;
  }
}

TEST(MonitorStats, WindowsAreBounded) {
  Stat stat = freshStat({"t", "T", "h", 1, "custom"});
  for (int i = 1; i <= 601; ++i) recordProbe(stat, ProbeOutcome::connected, i);
  EXPECT_EQ(stat.samples.size(), 600u);
  EXPECT_EQ(stat.samples.front(), 2);
  EXPECT_EQ(stat.Min, 2);
  EXPECT_EQ(stat.History.size(), 120u);
  EXPECT_EQ(stat.History.front(), 482);
  EXPECT_EQ(stat.Sent, stat.Recv + stat.Timeouts + stat.Errors);
}

}  // namespace
