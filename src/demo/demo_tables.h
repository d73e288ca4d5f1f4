#pragma once
// The fixed tables of demo mode: the relay list that replaces Steam's, and
// the synthetic path of the route trace.
#include "catalog/catalog.h"

#include <string>
#include <vector>

// The address every engine shows as the probed server in demo mode.
inline constexpr const char* demoAddress = "203.0.113.7";

const std::vector<Region>& demoValveRegions();
// A fresh copy of demoValveRegions for the caller to change.
std::vector<Region> demoValve();

struct DemoHopRow {
  std::string address;  // empty: this hop never answers
  double baseMs = 0;
  double lossPercent = 0;
};

// Rows for TTL 1 to 7, at index TTL - 1.
const std::vector<DemoHopRow>& demoHops();

// Distance in degrees of a point from the demo's home point.
double demoDistance(double lat, double lon);
