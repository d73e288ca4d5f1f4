#pragma once
// The stability test: the selected regions of one game probed four or two
// times a second for up to 15 minutes, recording spikes against the recent
// median, drops, the longest outage and a timeline of 2-second buckets.
// Runs are kept per game for the page.
#include "base/clock.h"
#include "base/json_writer.h"
#include "catalog/catalog.h"
#include "catalog/relay_regions.h"
#include "lab/stab_score.h"
#include "net/probe_error.h"
#include "net/resolver.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

// One game's latest stability test.
struct StabRun {
  std::string Game;
  bool Running = true;
  int64_t Started = 0;   // Unix seconds
  int64_t Duration = 0;  // seconds asked for
  int64_t Elapsed = 0;   // seconds; Duration once the test has ended
  std::string Error;
  std::vector<std::shared_ptr<StabRes>> Servers;  // empty until the regions are known (null)
};

class StabEngine {
 public:
  // The probes, region sources and clock; tests hand in fakes.
  struct Collaborators {
    std::function<std::vector<Game>()> games;
    std::function<PingResult(const std::string& host, int port, std::chrono::nanoseconds timeout)> tcpPing;
    std::function<PingResult(const std::string& ip, std::chrono::nanoseconds timeout)> icmpPing;
    std::function<bool()> icmpSupported;
    Resolver* resolver = nullptr;
    std::function<RegionList(int appid, std::stop_token token)> valveRegions;
    bool demoMode = false;
    std::function<PingResult(const Region& region)> demoStabPing;
    std::function<std::vector<Region>()> demoValve;
    // Times the probes, the buckets and the outages.
    std::function<SteadyClock::time_point()> now = [] { return SteadyClock::now(); };
  };
  explicit StabEngine(Collaborators collaborators);
  ~StabEngine();
  StabEngine(const StabEngine&) = delete;
  StabEngine& operator=(const StabEngine&) = delete;

  // Cancels any test and, for a known game, starts one of secs seconds over
  // the regions with these codes (all of them when none match).
  void start(const std::string& game, int64_t secs, const std::vector<std::string>& codes);
  // Cancels the running test without waiting for it.
  void stop();
  // The "/api/st/state" answer, encoded under the lock.
  JsonOut state();
  // The regions of the game's latest test, in order; empty when there is none.
  std::vector<Region> runRegions(const std::string& game);

  // Files one probe outcome taken at t0 of probing that began at start; rtt
  // is read only when there is no failure. The engine calls these with the
  // lock held; on a record of their own, callers need no lock.
  void record(StabRes& res, SteadyClock::time_point start, SteadyClock::time_point t0, double rtt,
              const ProbeError& failure);
  // Ends the current run of losses at t; three or more lost probes make a drop.
  void closeStreak(StabRes& res, SteadyClock::time_point t);

 private:
  // What one start asked for; its task works on these, not on later starts.
  struct Order {
    Game game;
    std::vector<std::string> codes;
    int64_t secs = 0;
    SteadyClock::time_point expiry;  // the token's own limit
    std::shared_ptr<StabRun> run;
  };
  struct Task {
    std::stop_source stop;
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread;
  };

  void runTest(std::stop_source cancel, const Order& order);
  void probeLoop(std::stop_token ctx, StabRes& res, SteadyClock::time_point deadline);
  // The address to probe, or empty when the name does not resolve.
  std::string address(std::stop_token token, const std::string& host);
  std::string chooseMethod(const Region& region, const std::string& ip);
  void writeRun(JsonOut& out, const StabRun& run) const;

  const Collaborators with_;

  std::mutex mu;
  std::stop_source cancel{std::nostopstate};
  std::map<std::string, std::shared_ptr<StabRun>> runs;
  std::string cur;
  std::vector<std::unique_ptr<Task>> tasks_;
};
