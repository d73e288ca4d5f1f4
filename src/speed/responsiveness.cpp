/*
 * Turns a loaded delay into round trips per minute, 40 ms giving 1500, and rates how far to trust
 * it.
 */
#include "speed/responsiveness.h"

#include <cmath>

std::optional<int> roundTripsPerMinute(double loadedMs) {
  // Negated so that NaN is turned away along with zero and negative delays.
  if (!(loadedMs > 0)) return std::nullopt;
  return static_cast<int>(std::lround(60000 / loadedMs));
}

std::string rpmConfidence(int downAnswered, int upAnswered, bool upMeasured) {
  if (downAnswered < rpmLeastProbes) return "low";
  if (upMeasured && upAnswered < rpmLeastProbes) return "low";
  return "high";
}
