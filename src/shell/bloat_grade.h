#pragma once
// How much the line's delay grows while a download keeps it busy, and the
// grade of that growth.
#include <optional>
#include <string>
#include <vector>

struct LoadLatency {
  double Idle = 0;    // median connect time before the download, ms
  double Loaded = 0;  // median connect time during the download, ms
  double Bloat = 0;   // Loaded - Idle, never below 0
  std::string Grade;
};

// "A+" under 5 ms of growth, then "A" under 30, "B" under 60, "C" under 200,
// "D" under 400, else "F".
std::string bloatGrade(double bloatMs);

// The figures from the answered probes of each phase; nothing when either
// phase has fewer than three answers. Published figures are rounded to one
// decimal, and Bloat and Grade follow from the rounded medians so that the
// three numbers always agree.
std::optional<LoadLatency> loadLatency(std::vector<double> idle, std::vector<double> loaded);
