#pragma once
// Demo mode as a set of lab probes: every probe synthetic, nothing sent.
// Its policies: no TCP fallback, no name lookups, echoes without ICMP.
#include "demo/demo_probes.h"
#include "lab/lab_probes.h"

// The synthetic probes the set is made of; DemoProbes in the program.
struct DemoPings {
  std::function<PingResult(const Region& region)> ping;
  std::function<PingResult(const Region& region)> stabPing;  // with outages and spikes
  std::function<HopResult(int ttl)> hop;
  std::function<PingResult(const Region& region, int64_t unixSeconds)> beacon;
  // A router or reference host of the match watch (a region of kind "host").
  std::function<PingResult(const std::string& host)> hostPing;
};

DemoPings demoPings(DemoProbes& demo);

// Keeps the games, ICMP support and clocks of base and replaces every probe.
// ICMP support still picks the probe a region's method stands for.
LabProbes demoLabProbes(DemoPings pings, LabProbes base);

// In place of Steam's relay regions: the demo relays, from no source.
RegionList demoSteamRegions(int appid, std::stop_token token);
