#include "shell/bloat_grade.h"

#include "base/round.h"

#include <algorithm>

namespace {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  if (values.size() % 2 == 1) return values[middle];
  return (values[middle - 1] + values[middle]) / 2;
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

std::optional<LoadLatency> loadLatency(std::vector<double> idle, std::vector<double> loaded) {
  constexpr size_t fewest = 3;
  if (idle.size() < fewest || loaded.size() < fewest) return std::nullopt;
  LoadLatency figures;
  figures.Idle = round1(median(std::move(idle)));
  figures.Loaded = round1(median(std::move(loaded)));
  figures.Bloat = round1(std::max(0.0, figures.Loaded - figures.Idle));
  figures.Grade = bloatGrade(figures.Bloat);
  return figures;
}
