/*
 * Turns probe outcomes into a target's figures. recordProbe() updates the counters, the success
 * window and the history, then has compute() derive the rest. Loss covers the whole run, while the
 * times cover only the successes still in the window.
 */
#include "monitor/monitor_stats.h"

#include "base/round.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

Stat freshStat(const Target& target) {
  Stat stat;
  stat.target = target;
  stat.Min = std::numeric_limits<double>::max();
  stat.Status = "pending";
  return stat;
}

void recordProbe(Stat& stat, ProbeOutcome outcome, double ms) {
  stat.Sent += 1;
  if (outcome == ProbeOutcome::connected) {
    stat.Recv += 1;
    stat.Last = round1(ms);
    stat.samples.push_back(ms);
    if (stat.samples.size() > sampleWindow) stat.samples.pop_front();
    stat.History.push_back(round1(ms));
  } else {
    if (outcome == ProbeOutcome::timedOut) {
      stat.Timeouts += 1;
    } else {
      stat.Errors += 1;
    }
    stat.History.push_back(-1);
  }
  while (stat.History.size() > historyLength) stat.History.pop_front();
  compute(stat);
}

void compute(Stat& stat) {
  stat.Loss = round1(static_cast<double>(stat.Sent - stat.Recv) / static_cast<double>(std::max<int64_t>(stat.Sent, 1)) * 100);
  const auto& samples = stat.samples;
  if (samples.empty()) {
    stat.Status = "down";
    stat.Score = 0;
    return;
  }
  const size_t n = samples.size();
  double low = std::numeric_limits<double>::max();
  double high = 0;
  double sum = 0;
  double steps = 0;
  for (size_t i = 0; i < n; ++i) {
    low = std::min(low, samples[i]);
    high = std::max(high, samples[i]);
    sum += samples[i];
    // Failed probes leave no sample, so a step may span a gap between two successes.
    if (i > 0) steps += std::fabs(samples[i] - samples[i - 1]);
  }
  stat.Min = round1(low);
  stat.Max = round1(high);
  stat.Avg = round1(sum / static_cast<double>(n));
  if (n > 1) stat.Jitter = round1(steps / static_cast<double>(n - 1));
  std::vector<double> sorted(samples.begin(), samples.end());
  const size_t rank = static_cast<size_t>(std::ceil(0.95 * static_cast<double>(n)));  // counted from 1
  // With 30 samples, 28.5 rounds up to rank 29, index 28; a single sample gives rank 1, index 0.
  // Only that element needs its sorted place.
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(rank - 1), sorted.end());
  stat.P95 = round1(sorted[rank - 1]);

  const double penalty = std::max(0.0, (stat.Avg - 30) * 0.25);
  // An average of 50, jitter of 5 and loss of 2 give 100 - 5 - 4 - 8 = 83, which is "great".
  const double raw = 100 - penalty - 0.8 * stat.Jitter - 4 * stat.Loss;
  stat.Score = static_cast<int>(std::clamp(raw, 0.0, 100.0));

  // A loss of 25 already brings the score to 0, so this test is what tells "down" from "poor".
  if (stat.Loss >= 50) {
    stat.Status = "down";
  } else if (stat.Score >= 80) {
    stat.Status = "great";
  } else if (stat.Score >= 60) {
    stat.Status = "good";
  } else if (stat.Score >= 35) {
    stat.Status = "fair";
  } else {
    stat.Status = "poor";
  }
}
