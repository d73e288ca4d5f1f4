#include "speed/line_quality.h"

#include <algorithm>
#include <array>
#include <span>

namespace {

// scores has one more entry than thresholds: the score at or above the last.
int points(double value, std::span<const double> thresholds, std::span<const int> scores) {
  for (size_t i = 0; i < thresholds.size(); ++i) {
    if (value < thresholds[i]) return scores[i];
  }
  return scores.back();
}

// The class of a sum (below 0 counts as 0) against the four class thresholds.
std::string classOf(int sum, const std::array<int, 4>& thresholds) {
  static const char* const names[] = {"bad", "poor", "average", "good", "great"};
  const int value = std::max(sum, 0);
  size_t rank = 0;
  while (rank < thresholds.size() && value >= thresholds[rank]) ++rank;
  return names[rank];
}

}  // namespace

int latencyPoints(double ms) {
  static constexpr double thresholds[] = {10, 20, 50, 100, 500};
  static constexpr int scores[] = {20, 10, 5, 0, -10, -20};
  return points(ms, thresholds, scores);
}

int lossPoints(double fraction) {
  static constexpr double thresholds[] = {0.01, 0.05, 0.25, 0.5};
  static constexpr int scores[] = {10, 5, 0, -10, -20};
  return points(fraction, thresholds, scores);
}

int jitterPoints(double ms) {
  static constexpr double thresholds[] = {10, 20, 100, 500};
  static constexpr int scores[] = {10, 5, 0, -10, -20};
  return points(ms, thresholds, scores);
}

int downloadPoints(double bitsPerSecond) {
  static constexpr double thresholds[] = {1e6, 10e6, 50e6, 100e6};
  static constexpr int scores[] = {0, 5, 10, 20, 30};
  return points(bitsPerSecond, thresholds, scores);
}

LineQuality lineQuality(const LineFigures& figures) {
  // The loaded-latency increase scores on the latency scale.
  const int base = latencyPoints(figures.idleMs) + lossPoints(figures.loss) + latencyPoints(figures.increaseMs);
  LineQuality quality;
  quality.gaming = classOf(base, {5, 15, 25, 30});
  if (figures.downBitsPerSecond) {
    quality.streaming = classOf(base + downloadPoints(*figures.downBitsPerSecond), {15, 20, 40, 60});
  }
  if (figures.jitterMs) quality.calls = classOf(base + jitterPoints(*figures.jitterMs), {5, 15, 25, 40});
  return quality;
}
