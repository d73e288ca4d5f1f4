#include "lab/game_result.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

// Sent probes, of which the listed ones answered, against limits 40 / 70 / 100.
GResult graded(std::vector<double> successes, int sent) {
  GResult result;
  result.Sent = sent;
  gameStats(result, successes, 40, 70, 100);
  return result;
}

std::vector<double> times(int n, double ms) { return std::vector<double>(n, ms); }

TEST(GameStats, WorkedExamples) {
  struct Case {
    const char* name;
    std::vector<double> successes;
    int sent;
    double avg, jitter, loss;
    int score;
    const char* grade;
  };
  const Case cases[] = {
      {"ten at 30 ms", times(10, 30), 10, 30, 0, 0, 92, "excellent"},
      {"ten at 50 ms", times(10, 50), 10, 50, 0, 0, 83, "good"},
      {"nine of ten", times(9, 30), 10, 30, 0, 10, 42, "bad"},
      {"at limit a", times(5, 40), 5, 40, 0, 0, 90, "excellent"},
      {"at limit b", times(5, 70), 5, 70, 0, 0, 70, "good"},
      {"at limit c", times(5, 100), 5, 100, 0, 0, 40, "playable"},
      {"c + 100", times(5, 200), 5, 200, 0, 0, 20, "bad"},
      {"c + 200 and beyond", times(5, 400), 5, 400, 0, 0, 0, "bad"},
      {"jitter 6 leaves excellent", {27, 33, 27, 33}, 4, 30, 6, 0, 86, "good"},
      {"jitter 15 leaves good", {40, 55, 40, 55}, 4, 47.5, 15, 0, 70, "playable"},
      {"loss 3 leaves good", std::vector<double>(97, 50), 100, 50, 0, 3, 68, "playable"},
      {"loss 8 leaves playable", std::vector<double>(92, 90), 100, 90, 0, 8, 10, "bad"},
      {"loss below 1 stays excellent", std::vector<double>(199, 30), 200, 30, 0, 0.5, 90, "excellent"},
      {"score never below 0", times(1, 300), 4, 300, 0, 75, 0, "bad"},
      {"rounded avg decides", {40.04, 40.04}, 2, 40, 0, 0, 90, "excellent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GResult result = graded(c.successes, c.sent);
    EXPECT_EQ(result.Recv, static_cast<int>(c.successes.size()));
    EXPECT_DOUBLE_EQ(result.Avg, c.avg);
    EXPECT_DOUBLE_EQ(result.Jitter, c.jitter);
    EXPECT_DOUBLE_EQ(result.Loss, c.loss);
    EXPECT_EQ(result.Score, c.score);
    EXPECT_EQ(result.Grade, c.grade);
  }
}

TEST(GameStats, OneAnswer) {
  const GResult result = graded({12.34}, 1);
  for (double figure : {result.P95, result.Min, result.Max, result.Avg}) EXPECT_EQ(figure, 12.3);
  EXPECT_EQ(result.Jitter, 0);
}

TEST(GameStats, SpreadFigures) {
  const GResult result = graded({10, 14, 12, 20}, 4);
  EXPECT_EQ(result.Min, 10);
  EXPECT_EQ(result.Max, 20);
  EXPECT_EQ(result.Avg, 14);
  EXPECT_EQ(result.Jitter, 4.7);  // (4 + 2 + 8) / 3
}

TEST(GameStats, P95IsTheLargestUpToNineteenThenTheNineteenthOfTwenty) {
  std::vector<double> answers;
  for (int i = 19; i >= 1; --i) answers.push_back(i);  // arrival order is not sorted order
  EXPECT_EQ(graded(answers, 19).P95, 19);
  answers.push_back(20);
  EXPECT_EQ(graded(answers, 20).P95, 19);
  answers.push_back(21);
  EXPECT_EQ(graded(answers, 21).P95, 20);
}

TEST(GameStats, NoAnswerIsUnreachableAndKeepsFigures) {
  GResult result = graded({25, 35}, 2);
  result.Sent = 3;
  gameStats(result, {25, 35}, 40, 70, 100);
  EXPECT_EQ(result.Loss, 33.3);
  result.Sent = 4;
  gameStats(result, {}, 40, 70, 100);
  EXPECT_EQ(result.Recv, 0);
  EXPECT_EQ(result.Loss, 100);
  EXPECT_EQ(result.Score, 0);
  EXPECT_EQ(result.Grade, "unreachable");
  EXPECT_EQ(result.Avg, 30);  // left as it was

  EXPECT_EQ(graded({}, 0).Loss, 0);  // no division by zero
}

TEST(GameStats, JsonPutsRegionKeysFirstAndNeverFilledSamplesAsNull) {
  GResult result;
  result.region = Region{"fra", "Frankfurt", "Frankfurt", "DE", 50.1, 8.7, "10.0.0.2", 0, "icmp", "direct"};
  JsonOut out;
  writeJson(out, result);
  const auto json = nlohmann::ordered_json::parse(out.text());
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  const std::vector<std::string> expected = {"code", "name", "city", "cc", "lat", "lon", "host", "port", "method",
                                             "kind", "ip", "via", "state", "sent", "recv", "timeouts", "refused",
                                             "unreach", "last", "min", "max", "avg", "jitter", "p95", "loss",
                                             "score", "grade", "samples"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(json["state"], "queued");
  EXPECT_TRUE(json["samples"].is_null());
  result.Samples = {12.5, -1};
  JsonOut filled;
  writeJson(filled, result);
  EXPECT_NE(filled.text().find(R"("samples":[12.5,-1])"), std::string::npos);
}

}  // namespace
