// libFuzzer target: any bytes from Steam or the cache file go through the
// relay-configuration decoder without a crash, and what it builds holds up.
#include "catalog/relay_config.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RelayConfig config;
  const auto error = decodeRelayConfig(std::string_view(reinterpret_cast<const char*>(data), size), config);
  if (error && error->empty()) __builtin_trap();
  const auto regions = relayRegions(config);
  if (error && !regions.empty()) __builtin_trap();
  const bool sorted = std::is_sorted(regions.begin(), regions.end(),
                                     [](const Region& a, const Region& b) { return a.Name < b.Name; });
  if (!sorted) __builtin_trap();
  for (const auto& region : regions) {
    if (region.Host.empty() || region.Port != 0 || region.Method != "icmp") __builtin_trap();
    (void)toJson(region).dump();
  }
  return 0;
}
