#pragma once
// Steam's relay configuration (the answer of its SDR config call) and the
// regions it describes. Only the members used here are read.
#include "catalog/catalog.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct RelayPop {
  std::string desc;
  std::vector<double> geo;          // [longitude, latitude]
  std::vector<std::string> relays;  // each relay's "ipv4"
};

struct RelayConfig {
  std::map<std::string, RelayPop> pops;
};

// Reads the bytes; the error text when they are no relay configuration. When
// "pops" is missing or empty, those of a "response" wrapper are used. On an
// error config is left as it was.
std::optional<std::string> decodeRelayConfig(std::string_view bytes, RelayConfig& config);

// One "direct" region per location with a first relay address, sorted by name.
std::vector<Region> relayRegions(const RelayConfig& config);
