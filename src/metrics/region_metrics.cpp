/*
 * Keeps the latest test result for each pair of game and region and shows it as three gauges.
 * tested and families may run on different threads, so both take the mutex before touching the
 * map.
 */
#include "metrics/region_metrics.h"

int RegionMetrics::gradeNumber(const std::string& grade) {
  if (grade == "excellent") return 4;
  if (grade == "good") return 3;
  if (grade == "playable") return 2;
  if (grade == "bad") return 1;
  // An unknown word is not told apart from "unreachable": both give 0.
  return 0;
}

void RegionMetrics::tested(const std::string& game, const std::string& region, double averageSeconds,
                           double lossRatio, const std::string& grade) {
  const std::lock_guard lock(mutex_);
  // Overwrites the pair's earlier result, so no history builds up.
  regions_[{game, region}] = Last{averageSeconds, lossRatio, gradeNumber(grade)};
}

std::vector<MetricFamily> RegionMetrics::families() {
  MetricFamily average{"linkweft_region_latency_seconds", "Average round trip of the region's last server test.",
                       MetricType::gauge, "seconds", {}};
  MetricFamily loss{"linkweft_region_loss_ratio", "Share of probes lost in the region's last server test.",
                    MetricType::gauge, "ratio", {}};
  MetricFamily grade{"linkweft_region_grade",
                     "Grade of the region's last server test: 4 excellent, 3 good, 2 playable, 1 bad, 0 unreachable.",
                     MetricType::gauge, "", {}};
  const std::lock_guard lock(mutex_);
  for (const auto& [key, last] : regions_) {
    // The three gauges share these labels, so a scraper can match latency, loss and grade of one
    // region.
    const MetricLabels labels{{"game", key.first}, {"region", key.second}};
    average.samples.push_back({"", labels, last.averageSeconds});
    loss.samples.push_back({"", labels, last.lossRatio});
    grade.samples.push_back({"", labels, static_cast<double>(last.grade)});
  }
  return {average, loss, grade};
}
