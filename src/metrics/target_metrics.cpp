/*
 * Counts the connect attempts of each target and turns the counts into metric families. succeeded
 * and failed take the lock, fetch the target's entry through countsOf and update it; families
 * reads all entries under the same lock. The counts only grow, as counters must, while up and the
 * failure run follow the latest attempt.
 */
#include "metrics/target_metrics.h"

namespace {

// Connect times from a loopback answer to a far continent's, and the limit
// of a slow one.
const std::vector<double>& connectBounds() {
  static const std::vector<double> bounds{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.075,
                                          0.1,   0.15,   0.2,   0.3,  0.5,   1,     2.5};
  return bounds;
}

constexpr int outageFailures = 3;

}  // namespace

const std::vector<std::string>& TargetMetrics::failureKinds() {
  // families writes only the kinds listed here, so a new kind passed to failed has to be added
  // too.
  static const std::vector<std::string> kinds{"timeout", "refused", "unreachable", "other", "dns"};
  return kinds;
}

// The caller must hold mutex_, since the returned reference points into targets_.
TargetMetrics::Counts& TargetMetrics::countsOf(const std::string& key, const std::string& name,
                                               const std::string& group) {
  Counts& counts = targets_[key];
  // A new entry starts with no buckets; they are sized once, so that each bound has its count even
  // before the first success.
  if (counts.buckets.empty()) counts.buckets.assign(connectBounds().size(), 0);
  // Counts belong to the key, so a renamed target keeps them and shows its newest name and group.
  counts.name = name;
  counts.group = group;
  return counts;
}

void TargetMetrics::succeeded(const std::string& key, const std::string& name, const std::string& group,
                              double seconds) {
  const std::lock_guard lock(mutex_);
  Counts& counts = countsOf(key, name, group);
  ++counts.attempts;
  ++counts.successes;
  counts.sum += seconds;
  // Buckets are cumulative: 0.03 s raises the nine from 0.05 up, while 3 s raises none and shows
  // only in the +Inf bucket, through successes.
  for (size_t i = 0; i < connectBounds().size(); ++i) {
    if (seconds <= connectBounds()[i]) ++counts.buckets[i];
  }
  counts.up = true;
  counts.failedInARow = 0;
}

void TargetMetrics::failed(const std::string& key, const std::string& name, const std::string& group,
                           const std::string& kind) {
  const std::lock_guard lock(mutex_);
  Counts& counts = countsOf(key, name, group);
  // An outage is counted once, when the run reaches exactly three: a fourth or fifth failure adds
  // nothing until a success has reset the run.
  ++counts.attempts;
  ++counts.failures[kind];
  // The third failure in a row makes an outage, as in the history; a lost probe alone is none.
  if (++counts.failedInARow == outageFailures) ++counts.outages;
  counts.up = false;
}

std::vector<MetricFamily> TargetMetrics::families() {
  MetricFamily connect{"linkweft_target_connect_seconds", "Time of each answered TCP connect to the target.",
                       MetricType::histogram, "seconds", {}};
  MetricFamily attempts{"linkweft_target_attempts", "TCP connects tried, failed name lookups included.",
                        MetricType::counter, "", {}};
  MetricFamily failures{"linkweft_target_failures", "Attempts that failed, by kind.", MetricType::counter, "", {}};
  MetricFamily up{"linkweft_target_up", "1 when the target's last attempt was answered.", MetricType::gauge, "", {}};
  MetricFamily outages{"linkweft_target_outages", "Outages so far: runs of three or more failed attempts.", MetricType::counter, "", {}};
  const std::lock_guard lock(mutex_);
  for (const auto& [key, counts] : targets_) {
    const MetricLabels labels{{"target", key}, {"name", counts.name}, {"group", counts.group}};
    addHistogram(connect, labels, connectBounds(), counts.buckets, counts.sum, counts.successes);
    attempts.samples.push_back({"_total", labels, static_cast<double>(counts.attempts)});
    // Each kind is written even at 0, so its series exists before the first such failure and a
    // scraper sees the step from 0 to 1.
    for (const std::string& kind : failureKinds()) {
      MetricLabels byKind = labels;
      byKind.emplace_back("kind", kind);
      const auto found = counts.failures.find(kind);
      failures.samples.push_back({"_total", std::move(byKind),
                                  static_cast<double>(found == counts.failures.end() ? 0 : found->second)});
    }
    up.samples.push_back({"", labels, counts.up ? 1.0 : 0.0});
    outages.samples.push_back({"_total", labels, static_cast<double>(counts.outages)});
  }
  return {connect, attempts, failures, up, outages};
}
