#include "speed/bloat_grade.h"

#include "base/round.h"

#include <algorithm>

namespace {

constexpr size_t fewest = 3;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  if (values.size() % 2 == 1) return values[middle];
  return (values[middle - 1] + values[middle]) / 2;
}

std::optional<double> phaseMedian(std::vector<double> values) {
  if (values.size() < fewest) return std::nullopt;
  return round1(median(std::move(values)));
}

}  // namespace

std::string bloatGrade(double bloatMs) {
  if (bloatMs < 5) return "A+";
  if (bloatMs < 30) return "A";
  if (bloatMs < 60) return "B";
  if (bloatMs < 200) return "C";
  if (bloatMs < 400) return "D";
  return "F";
}

std::optional<LoadLatency> loadLatency(std::vector<double> idle, std::vector<double> loaded,
                                       std::vector<double> upLoaded) {
  LoadLatency figures;
  const auto idleMs = phaseMedian(std::move(idle));
  figures.Loaded = phaseMedian(std::move(loaded));
  figures.UpLoaded = phaseMedian(std::move(upLoaded));
  if (!idleMs || (!figures.Loaded && !figures.UpLoaded)) return std::nullopt;
  figures.Idle = *idleMs;
  const double worse = std::max(figures.Loaded.value_or(0), figures.UpLoaded.value_or(0));
  figures.Bloat = round1(std::max(0.0, worse - figures.Idle));
  figures.Grade = bloatGrade(figures.Bloat);
  return figures;
}
