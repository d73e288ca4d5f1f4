#pragma once
// What every lab engine probes with: one complete set of probes, the
// network's (network_probes.h), the synthetic ones of demo mode
// (demo/demo_lab_probes.h) or fakes in tests. The engines never ask which
// set they hold; where sets differ in policy, the set says so.
#include "base/clock.h"
#include "catalog/catalog.h"
#include "catalog/relay_regions.h"
#include "lab/lab_words.h"
#include "net/probe_error.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

// Steam's relay regions of a game.
using ValveSource = std::function<RegionList(int appid, std::stop_token token)>;
// A game's region list: the catalogue's, the demo relays or Steam's.
using RegionListSource = std::function<RegionList(const Game& game, std::stop_token token)>;

// Where the pre-check's datagrams for one region go, and how long a read may wait.
struct BeaconTarget {
  std::string host;  // the beacon's name
  int port = 0;
  std::chrono::milliseconds probeTimeout{0};
  // A read that "times out" sooner than this after its send was cut short by
  // the peer: refused.
  std::chrono::milliseconds quickFailure{0};
};

// One region's UDP ping beacon, opened for a run and then probed in turn.
class BeaconProbe {
 public:
  virtual ~BeaconProbe() = default;
  // One datagram and its echo, timed from the send to the answer.
  virtual PingResult probe() = 0;
};

// A beacon, or why there is none: "dns" (no IPv4 address), "socket", or
// empty when the opening was stopped.
struct BeaconOpening {
  std::unique_ptr<BeaconProbe> beacon;
  std::string error;
};

// Where the policies of probe sets differ.
struct LabCapabilities {
  // An ICMP region whose first echoes fail is probed by TCP connects instead.
  bool tcpFallback = true;
  // The names of a trace's public hops are looked up at its end.
  bool nameLookups = true;
  // Echoes answer even on a system without ICMP (the synthetic ones do).
  bool echoWithoutIcmp = false;
};

struct LabProbes {
  using Ping = std::function<PingResult(const Region& region, const std::string& ip, ProbeMethod method,
                                        std::chrono::nanoseconds timeout)>;

  std::function<std::vector<Game>()> games;
  // The address to probe for host, found within limit; empty when there is none.
  std::function<std::string(const std::string& host, std::chrono::milliseconds limit, std::stop_token token)>
      address;
  // One latency probe of the region at ip: a TCP connect to its port or an ICMP echo;
  // the server test's and the route trace's destination alike.
  Ping ping;
  // The same in the stability test.
  Ping stabPing;
  // One TTL-limited echo towards ip.
  std::function<HopResult(const std::string& ip, int ttl, std::chrono::nanoseconds timeout)> hop;
  // Opens the region's beacon, looking its name up within limit.
  std::function<BeaconOpening(const BeaconTarget& target, const Region& region, std::chrono::milliseconds limit,
                              std::stop_token token)>
      openBeacon;
  std::function<bool()> icmpSupported;
  std::function<std::vector<std::string>(const std::string& ip, std::chrono::milliseconds limit,
                                         std::stop_token token)>
      reverseLookup;
  LabCapabilities can;
  // Times probes, buckets and outages.
  std::function<SteadyClock::time_point()> now = [] { return SteadyClock::now(); };
  // Stamps runs; also the clock of demo mode's lossy hours.
  std::function<int64_t()> unixSeconds = [] { return ::unixSeconds(); };

  // Only ICMP reaches a region, and this set has none: not a dead server.
  bool lacksEcho() const { return !can.echoWithoutIcmp && !icmpSupported(); }
};
