#pragma once
// What every lab engine probes with: the network in the program, fakes in
// tests, and the synthetic probes that stand in for it in demo mode.
#include "base/clock.h"
#include "catalog/catalog.h"
#include "catalog/relay_regions.h"
#include "net/probe_error.h"
#include "net/resolver.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

// Steam's relay regions of a game.
using ValveSource = std::function<RegionList(int appid, std::stop_token token)>;
// A game's region list: the catalogue's, the demo relays or Steam's.
using RegionListSource = std::function<RegionList(const Game& game, std::stop_token token)>;

// The synthetic probes of demo mode, used in place of the real ones when on.
struct LabDemo {
  bool on = false;
  std::function<PingResult(const Region& region)> ping;
  std::function<PingResult(const Region& region)> stabPing;  // with outages and spikes
  std::function<HopResult(int ttl)> hop;
  std::function<std::vector<Region>()> valveRegions;
};

// The probe a region's method stands for, as the page names it: "TCP" or
// "ICMP" ("auto" probes by ICMP until it falls back to TCP).
std::string probeWord(const std::string& method);

struct LabProbes {
  std::function<std::vector<Game>()> games;
  std::function<PingResult(const std::string& host, int port, std::chrono::nanoseconds timeout)> tcpPing;
  std::function<PingResult(const std::string& ip, std::chrono::nanoseconds timeout)> icmpPing;
  std::function<HopResult(const std::string& ip, int ttl, std::chrono::nanoseconds timeout)> icmpHop;
  std::function<bool()> icmpSupported;
  Resolver* resolver = nullptr;
  std::function<std::vector<std::string>(const std::string& ip, std::chrono::milliseconds limit,
                                         std::stop_token token)>
      reverseLookup;
  // Times probes, buckets and outages.
  std::function<SteadyClock::time_point()> now = [] { return SteadyClock::now(); };
  // Stamps runs; also the clock of demo mode's lossy hours.
  std::function<int64_t()> unixSeconds = [] { return ::unixSeconds(); };
  LabDemo demo;

  // The address to probe for host: the demo's in demo mode, a literal as it
  // is, else the first IPv4 address (or the first of any) that the resolver
  // finds within limit. Empty when there is none.
  std::string address(std::stop_token token, const std::string& host, std::chrono::milliseconds limit) const;
  // One latency probe of the region at ip: the demo's in demo mode, else a
  // TCP connect to the region's port or an ICMP echo.
  PingResult ping(const Region& region, const std::string& ip, bool tcp, std::chrono::nanoseconds timeout) const;
};
