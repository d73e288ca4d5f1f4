#include "demo/demo_tables.h"

#include <cmath>

namespace {

Region relay(const char* code, const char* name, const char* city, const char* cc, double lat, double lon,
                 const char* host) {
  return {code, name, city, cc, lat, lon, host, 0, "icmp", "direct"};
}

}  // namespace

const std::vector<Region>& demoValveRegions() {
  static const std::vector<Region> regions = {
      relay("dxb", "Dubai (UAE)", "Dubai", "AE", 25.2, 55.3, "10.0.0.1"),
      relay("fra", "Frankfurt (Germany)", "Frankfurt", "DE", 50.1, 8.7, "10.0.0.2"),
      relay("vie", "Vienna (Austria)", "Vienna", "AT", 48.2, 16.4, "10.0.0.3"),
      relay("sto", "Stockholm (Sweden)", "Stockholm", "SE", 59.3, 18.1, "10.0.0.4"),
      relay("waw", "Warsaw (Poland)", "Warsaw", "PL", 52.2, 21.0, "10.0.0.5"),
      relay("bom", "Mumbai (India)", "Mumbai", "IN", 19.1, 72.9, "10.0.0.6"),
      relay("sgp", "Singapore", "Singapore", "SG", 1.35, 103.8, "10.0.0.7"),
      relay("iad", "Sterling (Virginia)", "Sterling", "US", 39.0, -77.4, "10.0.0.8"),
      relay("tyo", "Tokyo (Japan)", "Tokyo", "JP", 35.7, 139.7, "10.0.0.9"),
      relay("gru", "Sao Paulo (Brazil)", "Sao Paulo", "BR", -23.5, -46.6, "10.0.0.10"),
      relay("syd", "Sydney (Australia)", "Sydney", "AU", -33.9, 151.2, "10.0.0.11"),
      relay("mad", "Madrid (Spain)", "Madrid", "ES", 40.4, -3.7, "10.0.0.12"),
  };
  return regions;
}

std::vector<Region> demoValve() {
  return demoValveRegions();
}

const std::vector<DemoHopRow>& demoHops() {
  static const std::vector<DemoHopRow> hops = {
      {"192.168.1.1", 1.5, 0},  {"", 0, 100},           {"10.4.9.4", 19, 0},     {"10.4.13.12", 22, 5},
      {"172.16.248.1", 19.5, 0}, {"10.202.9.180", 18, 0}, {"10.21.211.10", 21, 0},
  };
  return hops;
}

double demoDistance(double lat, double lon) {
  const double shrink = std::cos(0.6230825429619756);  // cos(35.7°): longitude degrees at the home latitude
  const double north = lat - 35.7;
  const double east = shrink * (lon - 51.4);
  return std::sqrt(north * north + east * east);
}
