// The scrapers' formats, and the counts behind them.
#include "metrics/exposition.h"
#include "metrics/region_metrics.h"
#include "metrics/target_metrics.h"

#include <gtest/gtest.h>

namespace {

// The strings hold a real backslash, newline and quotes, so that escaping shows in the output.
// Help text has its backslash and newline escaped; a label value has its double quotes escaped as
// well.
std::vector<MetricFamily> sampleFamilies() {
  return {
      {"app_attempts", "Tried \\ so far\nand more.", MetricType::counter, "", {{"_total", {{"name", "a \"b\"\\\n"}}, 3}}},
      {"app_delay_seconds", "Delay.", MetricType::gauge, "seconds", {{"", {}, 0.25}}},
  };
}

TEST(Exposition, TextFormatNamesACounterByItsSamples) {
  // Here the HELP and TYPE lines carry the sample's full name with _total, and the unit of the
  // gauge is not written.
  EXPECT_EQ(writeExposition(sampleFamilies(), ExpositionFormat::text),
            "# HELP app_attempts_total Tried \\\\ so far\\nand more.\n"
            "# TYPE app_attempts_total counter\n"
            "app_attempts_total{name=\"a \\\"b\\\"\\\\\\n\"} 3\n"
            "# HELP app_delay_seconds Delay.\n"
            "# TYPE app_delay_seconds gauge\n"
            "app_delay_seconds 0.25\n");
}

// HELP and TYPE use the bare family name while the sample keeps its _total. A UNIT line appears
// for the gauge but not for the counter, whose unit is empty.
TEST(Exposition, OpenMetricsNamesTheFamilyGivesUnitsAndEnds) {
  EXPECT_EQ(writeExposition(sampleFamilies(), ExpositionFormat::openMetrics),
            "# HELP app_attempts Tried \\\\ so far\\nand more.\n"
            "# TYPE app_attempts counter\n"
            "app_attempts_total{name=\"a \\\"b\\\"\\\\\\n\"} 3\n"
            "# HELP app_delay_seconds Delay.\n"
            "# TYPE app_delay_seconds gauge\n"
            "# UNIT app_delay_seconds seconds\n"
            "app_delay_seconds 0.25\n"
            "# EOF\n");
}

TEST(Exposition, TheScraperChoosesTheFormat) {
  // An entry without q weighs 1 in HTTP, so OpenMetrics outranks the plain text at 0.5.
  EXPECT_EQ(formatFor("application/openmetrics-text;version=1.0.0,text/plain;version=0.0.4;q=0.5"),
            ExpositionFormat::openMetrics);
  EXPECT_EQ(formatFor("text/plain;version=0.0.4;q=1,*/*;q=0.1"), ExpositionFormat::text);
  // With no preference given, the answer is the text format.
  EXPECT_EQ(formatFor(""), ExpositionFormat::text);
}

// Labels are compared in order, so a caller must list them as the metrics write them: target,
// name, group, then kind or le.
double sampleValue(const std::vector<MetricFamily>& families, const std::string& name, const std::string& suffix,
                   const MetricLabels& labels) {
  for (const MetricFamily& family : families) {
    if (family.name != name) continue;
    for (const MetricSample& sample : family.samples) {
      if (sample.suffix == suffix && sample.labels == labels) return sample.value;
    }
  }
  // A missing sample gives -1, which no expectation here uses, so it cannot pass for a real count
  // of 0.
  return -1;
}

TEST(TargetMetricsTest, CountsAttemptsFailuresOutagesAndTheHistogram) {
  TargetMetrics metrics;
  // Three failures in a row make an outage, as in the history; fewer are none.
  for (int i = 0; i < 4; ++i) metrics.failed("h:1", "h", "custom", "refused");  // the first outage
  metrics.succeeded("h:1", "h", "custom", 0.004);
  metrics.failed("h:1", "h", "custom", "timeout");  // a lost probe alone
  metrics.succeeded("h:1", "h", "custom", 0.02);
  metrics.failed("h:1", "h", "custom", "dns");
  metrics.failed("h:1", "h", "custom", "timeout");
  metrics.failed("h:1", "h", "custom", "timeout");  // the second outage
  const auto families = metrics.families();
  const MetricLabels labels{{"target", "h:1"}, {"name", "h"}, {"group", "custom"}};
  auto withKind = [&](const std::string& kind) {
    MetricLabels more = labels;
    more.emplace_back("kind", kind);
    return more;
  };
  auto bucket = [&](const std::string& le) {
    MetricLabels more = labels;
    more.emplace_back("le", le);
    return more;
  };
  // Eight failures and two successes; both kinds count as attempts.
  EXPECT_EQ(sampleValue(families, "linkweft_target_attempts", "_total", labels), 10);
  EXPECT_EQ(sampleValue(families, "linkweft_target_failures", "_total", withKind("timeout")), 3);
  EXPECT_EQ(sampleValue(families, "linkweft_target_failures", "_total", withKind("refused")), 4);
  EXPECT_EQ(sampleValue(families, "linkweft_target_failures", "_total", withKind("dns")), 1);
  // The run of four counts once, and the single time-out between two successes is too short. The
  // dns failure and the two time-outs after it form a run of three, although their kinds differ.
  EXPECT_EQ(sampleValue(families, "linkweft_target_outages", "_total", labels), 2);
  // The last attempt failed, so the target is down whatever came before.
  EXPECT_EQ(sampleValue(families, "linkweft_target_up", "", labels), 0);
  // Buckets are cumulative. 0.004 s lies above 0.0025 and so first shows at 0.005; 0.02 s joins it
  // at 0.025, which makes 2. Failed attempts have no connect time, so +Inf and _count stay at 2 of
  // 10 attempts.
  EXPECT_EQ(sampleValue(families, "linkweft_target_connect_seconds", "_bucket", bucket("0.0025")), 0);
  EXPECT_EQ(sampleValue(families, "linkweft_target_connect_seconds", "_bucket", bucket("0.005")), 1);
  EXPECT_EQ(sampleValue(families, "linkweft_target_connect_seconds", "_bucket", bucket("0.025")), 2);
  EXPECT_EQ(sampleValue(families, "linkweft_target_connect_seconds", "_bucket", bucket("+Inf")), 2);
  EXPECT_EQ(sampleValue(families, "linkweft_target_connect_seconds", "_count", labels), 2);
  EXPECT_DOUBLE_EQ(sampleValue(families, "linkweft_target_connect_seconds", "_sum", labels), 0.024);
}

TEST(RegionMetricsTest, KeepsTheLastTestOfEachRegionWithItsGradeAsANumber) {
  RegionMetrics metrics;
  // The next call has the same game and region and must replace all of this one: 0.03 instead of
  // 0.05, grade 4 instead of 1.
  metrics.tested("cs2", "fra", 0.05, 0.1, "bad");
  metrics.tested("cs2", "fra", 0.03, 0, "excellent");
  metrics.tested("cs2", "sto", 0, 1, "unreachable");
  const auto families = metrics.families();
  EXPECT_EQ(sampleValue(families, "linkweft_region_latency_seconds", "", {{"game", "cs2"}, {"region", "fra"}}), 0.03);
  EXPECT_EQ(sampleValue(families, "linkweft_region_grade", "", {{"game", "cs2"}, {"region", "fra"}}), 4);
  // Loss is a ratio from 0 to 1, not a percentage, so 1 means that nothing came back.
  EXPECT_EQ(sampleValue(families, "linkweft_region_loss_ratio", "", {{"game", "cs2"}, {"region", "sto"}}), 1);
  // A higher number is a better grade.
  const std::vector<std::pair<std::string, int>> grades{
      {"excellent", 4}, {"good", 3}, {"playable", 2}, {"bad", 1}, {"unreachable", 0}};
  for (const auto& [word, number] : grades) EXPECT_EQ(RegionMetrics::gradeNumber(word), number) << word;
}

}  // namespace
