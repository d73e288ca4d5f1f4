#pragma once
// The route trace: the path to one region of a game, hop by hop, probed
// round after round with TTL-limited echoes while the destination itself is
// probed beside them; the names of public hops are looked up at the end.
#include "base/json_writer.h"
#include "catalog/catalog.h"
#include "lab/hop_stats.h"
#include "net/probe_error.h"
#include "net/resolver.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

struct RouteRun {
  std::string Game;
  std::string Code;
  std::string Name;
  std::string Target;
  bool Running = false;
  int64_t Round = 0;
  int64_t Rounds = 0;
  bool Reached = false;
  std::string Error;
  std::vector<Hop> Hops;  // empty until the destination is known (null)
  Hop Final;
  std::string Via;
  int64_t last = 29;  // index in Hops of the last position still probed
};

void writeJson(JsonOut& out, const RouteRun& run);

// The spacing of the probes, their time limits and the pause between rounds.
struct RouteTiming {
  std::chrono::milliseconds hopGap{15};
  std::chrono::milliseconds probeTimeout{1500};
  std::chrono::milliseconds pause{700};
  std::chrono::milliseconds nameLimit{2000};
  // The system resolver gives up sooner on its own; this only bounds a stuck one.
  std::chrono::milliseconds lookupLimit{30000};
};

class RouteEngine {
 public:
  using RegionsOf = std::function<std::vector<Region>(const std::string& game)>;
  // The probes and region sources; tests hand in fakes.
  struct Collaborators {
    std::function<std::vector<Game>()> games;
    RegionsOf gameRegions;  // the regions of the game test's latest run of a game
    RegionsOf stabRegions;  // the same of the stability test
    std::function<PingResult(const std::string& host, int port, std::chrono::nanoseconds timeout)> tcpPing;
    std::function<PingResult(const std::string& ip, std::chrono::nanoseconds timeout)> icmpPing;
    std::function<HopResult(const std::string& ip, int ttl, std::chrono::nanoseconds timeout)> icmpHop;
    std::function<bool()> icmpSupported;
    Resolver* resolver = nullptr;
    std::function<std::vector<std::string>(const std::string& ip, std::chrono::milliseconds limit,
                                           std::stop_token token)>
        reverseLookup;
    bool demoMode = false;
    std::function<PingResult(const Region& region)> demoPing;
    std::function<HopResult(int ttl)> demoHop;
  };
  explicit RouteEngine(Collaborators collaborators, RouteTiming timing = {});
  ~RouteEngine();
  RouteEngine(const RouteEngine&) = delete;
  RouteEngine& operator=(const RouteEngine&) = delete;

  // Cancels the previous trace and traces the game's region in the background.
  // An unknown game changes nothing.
  void start(const std::string& game, const std::string& code, int64_t rounds);
  // Cancels the trace without waiting; its names are still looked up.
  void stop();
  // The "/api/rt/state" answer, encoded under the lock: null before the first trace.
  JsonOut state();

 private:
  struct Task {
    std::stop_source stop;
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread;
  };

  void fail(RouteRun& run, const std::string& text);
  void trace(std::stop_token token, std::stop_source cancelRun, const std::shared_ptr<RouteRun>& run,
             const Region& region);
  // The address to trace; empty when the name does not resolve.
  std::string destination(std::stop_token token, const Region& region, std::string& error);
  void probeHop(RouteRun& run, size_t index, const std::string& target);
  void probeDestination(RouteRun& run, const Region& region, const std::string& target, int& fallbacks);
  void nameHops(RouteRun& run);

  const Collaborators with_;
  const RouteTiming timing_;

  std::mutex mu;
  std::stop_source cancel{std::nostopstate};
  std::shared_ptr<RouteRun> run;  // null before the first trace
  std::stop_source closing_;      // the engine is going away: name lookups give up
  std::vector<std::unique_ptr<Task>> tasks_;
};
