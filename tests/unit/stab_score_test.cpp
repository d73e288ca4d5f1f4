/*
 * Checks how a stability record is turned into figures, a score and a grade, and how it is written
 * as JSON. Counts and samples go into a StabRes, and stabScore fills in the rest in place. It can
 * be called again as a test goes on, so some cases call it twice on one record to see which
 * earlier results stay.
 */
#include "lab/stab_score.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

TEST(StabMedian, UpperMiddleOfTheLast200) {
  std::vector<double> ramp;
  for (int i = 1; i <= 250; ++i) ramp.push_back(i);
  // Skipping 50 from the back starts at 200 and leaves 200 down to 1. Sorted, the element at index
  // 100 is 101. For the ramp the last 200 values are 51 to 250, and index 100 gives 151.
  const std::vector<double> descending200(ramp.rbegin() + 50, ramp.rend());  // 200 down to 1
  struct Case {
    const char* name;
    std::vector<double> values;
    double median;
  };
  const Case cases[] = {
      {"one value", {5}, 5},
      {"odd count", {3, 1, 2}, 2},
      {"even count takes the upper middle", {1, 9, 3, 7}, 7},
      {"200 values all count", descending200, 101},
      {"of 250 only the last 200 count", ramp, 151},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> before = c.values;
    EXPECT_EQ(median(c.values), c.median);
    EXPECT_EQ(c.values, before);
  }
}

// A record with these counts; the samples alternate by `swing` around 30 ms
// so that the jitter is swing.
StabRes figures(int64_t sent, int64_t lost, int64_t drops, int64_t spikes, int64_t longestOut, size_t buckets,
                double swing = 0) {
  StabRes res;
  res.Sent = sent;
  res.Lost = lost;
  res.Drops = drops;
  res.Spikes = spikes;
  res.LongestOut = longestOut;
  // The number of buckets stands for the length of the test: 90 are three minutes, so one covers
  // two seconds and 7 make 14 seconds.
  res.Buckets.resize(buckets);
  // Only answered probes leave a sample. Neighbours differ by swing, so the mean step between them
  // is swing too.
  for (int64_t i = 0; i < sent - lost; ++i) res.samples.push_back(i % 2 ? 30 + swing : 30);
  return res;
}

TEST(StabScore, WorkedExamples) {
  struct Case {
    const char* name;
    StabRes res;
    double loss, jitter;
    int64_t score;
    const char* grade;
  };
  // The weights in the first worked example hold for the other rows. Rates are per minute, so one
  // drop in three minutes costs 25 / 3. The score is cut, not rounded, 62.67 to 62, and stops at
  // 0. The grade has limits of its own: 88 is "unstable" because the loss reaches 2 %, and a score
  // of 66 is "broken" or "unstable" depending on whether the outage reaches 5 s.
  const Case cases[] = {
      // 100 - 6 - 25/3 - 3*4/3 - 0.8*5 - 3000/200 = 62.67
      {"three minutes with an outage of 3 s", figures(100, 1, 1, 4, 3000, 90, 5), 1, 5, 62, "unstable"},
      {"the same with an outage of 1.5 s", figures(100, 1, 1, 4, 1500, 90, 5), 1, 5, 70, "ok"},
      {"5 spikes in 3 minutes", figures(250, 1, 0, 5, 0, 90), 0.4, 0, 92, "stable"},
      {"6 spikes in 3 minutes", figures(250, 1, 0, 6, 0, 90), 0.4, 0, 91, "ok"},
      {"short test: one drop weighs 100", figures(20, 3, 1, 0, 1000, 7), 15, 0, 0, "unstable"},
      {"no drop in a short test", figures(20, 0, 0, 0, 0, 7), 0, 0, 100, "stable"},
      {"outage of exactly 5 s", figures(100, 0, 1, 0, 5000, 90), 0, 0, 66, "broken"},
      {"outage just under 5 s", figures(100, 0, 1, 0, 4999, 90), 0, 0, 66, "unstable"},
      {"loss of 25 %", figures(8, 2, 0, 0, 0, 2), 25, 0, 0, "broken"},
      {"loss just under 2 % and a drop rate under 0.4", figures(1000, 19, 1, 0, 1999, 90), 1.9, 0, 70, "ok"},
      {"loss of 2 %", figures(1000, 20, 0, 0, 0, 90), 2, 0, 88, "unstable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // stabScore writes into the record, so it works on a copy of the constant case.
    StabRes res = c.res;
    stabScore(res);
    EXPECT_DOUBLE_EQ(res.Loss, c.loss);
    EXPECT_DOUBLE_EQ(res.Jitter, c.jitter);
    EXPECT_EQ(res.Score, c.score);
    EXPECT_EQ(res.Grade, c.grade);
  }
}

TEST(StabScore, NoAnswersGradeOnlyFromTheFifthProbe) {
  // With no samples there is nothing to score but the loss. That figure is set at once, while
  // grade and score wait for enough probes.
  StabRes res;
  res.Sent = 4;
  res.Lost = 4;
  stabScore(res);
  EXPECT_EQ(res.Loss, 100);
  EXPECT_EQ(res.Grade, "");
  EXPECT_EQ(res.Score, 0);

  res.Grade = "ok";  // an earlier grade stays until the fifth
  res.Score = 55;
  stabScore(res);
  EXPECT_EQ(res.Grade, "ok");
  EXPECT_EQ(res.Score, 55);

  res.Sent = 5;
  res.Lost = 5;
  stabScore(res);
  EXPECT_EQ(res.Grade, "broken");
  EXPECT_EQ(res.Score, 0);
  EXPECT_EQ(res.Loss, 100);
}

TEST(StabScore, FiguresOfTheSamples) {
  StabRes res;
  res.Sent = 4;
  // Jitter follows the order of arrival, with steps of 4, 2 and 8. Sorting the samples in place
  // for the median would change it to (2 + 2 + 6) / 3 = 3.3.
  res.samples = {10, 14, 12, 20};
  stabScore(res);
  EXPECT_EQ(res.Avg, 14);
  EXPECT_EQ(res.Med, 14);     // the upper middle of 10, 12, 14, 20
  EXPECT_EQ(res.Jitter, 4.7);  // (4 + 2 + 8) / 3

  res.Sent = 5;
  res.samples = {42.34};  // one sample: no jitter yet, the earlier one stays
  stabScore(res);
  EXPECT_EQ(res.Avg, 42.3);
  EXPECT_EQ(res.Med, 42.3);
  EXPECT_EQ(res.Jitter, 4.7);
}

TEST(StabScore, JsonKeysInOrderWithTheRegionFirst) {
  StabRes res;
  res.region = Region{"fra", "Frankfurt", "Frankfurt", "DE", 50.1, 8.7, "10.0.0.2", 0, "icmp", "direct"};
  JsonOut fresh;
  writeJson(fresh, res);
  // Compared as text because a parsed object would hide the order of the keys. Buckets that were
  // never filled are written as null, not as an empty list.
  EXPECT_EQ(fresh.text(),
            R"({"code":"fra","name":"Frankfurt","city":"Frankfurt","cc":"DE","lat":50.1,"lon":8.7,)"
            R"("host":"10.0.0.2","port":0,"method":"icmp","kind":"direct","ip":"","via":"","state":"testing",)"
            R"("sent":0,"lost":0,"loss":0,"avg":0,"med":0,"jitter":0,"spikes":0,"drops":0,"longestOut":0,)"
            R"("buckets":null,"grade":"","score":0})");

  res.Buckets = {{3, 1, 31.5, 0}, {}};
  // Samples and run are given values so that their absence below shows they are never written,
  // rather than left out for being empty.
  res.samples = {31.5};
  res.run = 2;
  JsonOut filled;
  writeJson(filled, res);
  const auto json = nlohmann::json::parse(filled.text());
  EXPECT_EQ(json["buckets"], nlohmann::json::parse(R"([{"n":3,"l":1,"m":31.5,"s":0},{"n":0,"l":0,"m":0,"s":0}])"));
  EXPECT_FALSE(json.contains("samples"));
  EXPECT_FALSE(json.contains("run"));
}

}  // namespace
