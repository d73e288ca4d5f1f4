#include "demo/demo_probes.h"

#include <thread>

using namespace std::chrono_literals;

DemoProbes::DemoProbes(DemoRandom& random, Wait wait) : random_(random), wait_(std::move(wait)) {}

DemoProbes::Wait DemoProbes::sleepingWait() {
  return [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
}

PingResult DemoProbes::demoPing(const Region& region) {
  wait_(40ms);
  const double d = demoDistance(region.Lat, region.Lon);
  if (random_.uniform() < 0.03 + d / 4000) return {0, errTimeout};
  return {18 + 1.35 * d + random_.normal() * (2 + d / 40), {}};
}

PingResult DemoProbes::demoStabPing(const Region& region) {
  {
    std::unique_lock lock(outageMutex_);
    const auto found = demoOutage_.find(region.Code);
    const int left = found == demoOutage_.end() ? 0 : found->second;
    if (left > 0) {
      found->second = left - 1;
      lock.unlock();
      wait_(40ms);
      return {0, errTimeout};
    }
    const double d = demoDistance(region.Lat, region.Lon);
    // The outage starts with the next probe; this one goes on as usual.
    if (random_.uniform() < d / 30000 + 0.002) demoOutage_[region.Code] = 3 + random_.digit();
  }
  PingResult result = demoPing(region);
  if (!result.error && random_.uniform() < 0.02) result.ms += 60 + 120 * random_.uniform();
  return result;
}

HopResult DemoProbes::demoHop(int ttl) {
  wait_(30ms);
  const auto& hops = demoHops();
  if (ttl < 1 || ttl > static_cast<int>(hops.size())) return {"", 0, false, errTimeout};
  const DemoHopRow& row = hops[ttl - 1];
  if (row.address.empty() || row.lossPercent > 100 * random_.uniform()) return {"", 0, false, errTimeout};
  return {row.address, row.baseMs + 4 * random_.uniform(), false, {}};
}

PingResult DemoProbes::demoBeacon(const Region& region, int64_t unixSeconds) {
  PingResult probe = demoPing(region);
  if (region.CC == "DE" && !probe.error && unixSeconds % 7 < 3) probe = {0, errTimeout};
  if (region.CC == "BR") probe = {0, errRefused};
  return probe;
}

PingResult DemoProbes::demoHostPing(const std::string& host) {
  wait_(20ms);
  constexpr double referenceMs = 24;
  double base = referenceMs;
  for (const DemoHopRow& row : demoHops()) {
    if (!row.address.empty() && row.address == host) base = row.baseMs;
  }
  if (random_.uniform() < 0.002) return {0, errTimeout};
  return {base + 3 * random_.uniform(), {}};
}

int DemoProbes::outageLeft(const std::string& code) const {
  std::lock_guard lock(outageMutex_);
  const auto found = demoOutage_.find(code);
  return found == demoOutage_.end() ? 0 : found->second;
}
