#pragma once
// How much the line's delay grows while the speed test keeps it busy in
// either direction, and the grade of that growth.
#include <optional>
#include <string>
#include <vector>

struct LoadLatency {
  double Idle = 0;                  // median connect time before any load, ms
  std::optional<double> Loaded;     // median during the download, ms
  std::optional<double> UpLoaded;   // median during the upload, ms
  double Bloat = 0;                 // the worse loaded figure - Idle, never below 0
  std::string Grade;
};

// "A+" under 5 ms of growth, then "A" under 30, "B" under 60, "C" under 200,
// "D" under 400, else "F".
std::string bloatGrade(double bloatMs);

// The figures from the answered probes of each phase: a loaded phase with
// fewer than three answers has no figure, and without three idle answers or
// any loaded figure there is nothing. Published figures are rounded to one
// decimal, and Bloat and Grade follow from the rounded medians so that the
// numbers always agree.
std::optional<LoadLatency> loadLatency(std::vector<double> idle, std::vector<double> loaded,
                                       std::vector<double> upLoaded = {});
