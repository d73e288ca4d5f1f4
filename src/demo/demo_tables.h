#pragma once
// The fixed tables of demo mode: the relay list that replaces Steam's, and
// the synthetic path of the route trace.
#include <string>
#include <vector>

// A server region with the fields of the catalogue's region record, in the
// same order.
struct DemoRegion {
  std::string Code;
  std::string Name;
  std::string City;
  std::string CC;
  double Lat = 0;
  double Lon = 0;
  std::string Host;
  int Port = 0;
  std::string Method;
  std::string Kind;
};

// The address every engine shows as the probed server in demo mode.
inline constexpr const char* demoAddress = "203.0.113.7";

const std::vector<DemoRegion>& demoValveRegions();
// A fresh copy of demoValveRegions for the caller to change.
std::vector<DemoRegion> demoValve();

struct DemoHopRow {
  std::string address;  // empty: this hop never answers
  double baseMs = 0;
  double lossPercent = 0;
};

// Rows for TTL 1 to 7, at index TTL - 1.
const std::vector<DemoHopRow>& demoHops();

// Distance in degrees of a point from the demo's home point.
double demoDistance(double lat, double lon);
