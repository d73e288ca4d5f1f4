#pragma once
// Synthetic probes that stand in for the real ones in demo mode, with the
// same shapes; their only failures are errTimeout and, from the beacons,
// errRefused.
#include "demo/demo_random.h"
#include "demo/demo_tables.h"
#include "net/probe_error.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

class DemoProbes {
 public:
  using Wait = std::function<void(std::chrono::milliseconds)>;

  // wait stands for the time a real probe takes; by default it sleeps.
  explicit DemoProbes(DemoRandom& random, Wait wait = sleepingWait());

  // In place of tcpPing and icmpPing: latency grows with the distance from home.
  PingResult demoPing(const Region& region);
  // In place of them in the stability test: adds outages and spikes.
  PingResult demoStabPing(const Region& region);
  // In place of icmpHop: the fixed private path, never the destination.
  HopResult demoHop(int ttl);
  // In place of a UDP beacon's echo at unixSeconds: as demoPing, but German
  // beacons are silent three seconds in seven and Brazilian ones refuse.
  PingResult demoBeacon(const Region& region, int64_t unixSeconds);
  // In place of the match watch's echo of a router on the demo path, or a
  // connect to a reference host (any other address): steady and near.
  PingResult demoHostPing(const std::string& host);

  // Stability probes of the code still to be lost.
  int outageLeft(const std::string& code) const;

  static Wait sleepingWait();

 private:
  DemoRandom& random_;
  const Wait wait_;
  mutable std::mutex outageMutex_;
  std::map<std::string, int> demoOutage_;  // region code -> coming stability probes to lose
};
