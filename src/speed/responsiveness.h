#pragma once
// Responsiveness under load in round trips per minute: how many loaded
// round trips of the measured delay fit in a minute, and how far the figure
// can be trusted.
#include <optional>
#include <string>

// Fewer answered loaded probes than this in a direction make its figure a
// low-confidence one.
inline constexpr int rpmLeastProbes = 10;

// 60,000 / loadedMs, rounded to a whole number; none for no delay at all.
std::optional<int> roundTripsPerMinute(double loadedMs);

// "high" when every direction that has a figure had at least rpmLeastProbes
// answers, else "low".
std::string rpmConfidence(int downAnswered, int upAnswered, bool upMeasured);
