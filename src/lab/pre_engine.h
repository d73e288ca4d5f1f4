#pragma once
// The pre-check: for a fixed time, every selected region of one game is probed
// over UDP to its cloud ping beacon and over a base path (ICMP or TCP) at once;
// when the time is up each region gets a verdict. Runs are kept per game.
#include "base/clock.h"
#include "base/endpoints.h"
#include "base/json_writer.h"
#include "catalog/catalog.h"
#include "catalog/relay_regions.h"
#include "lab/pre_result.h"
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

class UdpSocket;

// One game's latest pre-check.
struct PreRun {
  std::string Game;
  bool Running = true;
  int64_t Secs = 0;
  int64_t Elapsed = 0;
  std::string Error;
  std::vector<std::shared_ptr<PreRes>> Servers;  // empty until the regions are known (null)
};

// The pacing of both paths and the probes' time limits.
struct PreTiming {
  std::chrono::milliseconds udpGap{400};
  std::chrono::milliseconds baseGap{500};
  std::chrono::milliseconds probeTimeout{1200};
  std::chrono::milliseconds drainWait{1};
  // A UDP read that "times out" before this much time has passed since the
  // probe began was cut short by the peer: counted as refused.
  std::chrono::milliseconds quickFailure{1100};
};

// The name of a region's UDP ping beacon.
std::string beaconHost(const Endpoints& endpoints, const std::string& code);

class PreEngine {
 public:
  // The probes and region sources; tests hand in fakes.
  struct Collaborators {
    std::function<std::vector<Game>()> games;
    std::function<RegionList(const Game& game, std::stop_token token)> regionList;
    std::function<PingResult(const std::string& ip, int port, std::chrono::nanoseconds timeout)> tcpPing;
    std::function<PingResult(const std::string& ip, std::chrono::nanoseconds timeout)> icmpPing;
    std::function<bool()> icmpSupported;
    Resolver* resolver = nullptr;
    Endpoints endpoints;  // the beacons' names and port
    bool demoMode = false;
    std::function<PingResult(const Region& region)> demoPing;
    std::function<int64_t()> unixSeconds;  // the clock of demo mode's lossy hours
  };
  explicit PreEngine(Collaborators collaborators, PreTiming timing = {});
  ~PreEngine();
  PreEngine(const PreEngine&) = delete;
  PreEngine& operator=(const PreEngine&) = delete;

  // Stops the previous run and starts one of game for secs seconds in the
  // background; an unknown game starts nothing.
  void start(const std::string& game, int64_t secs, const std::vector<std::string>& codes);
  // Cancels the latest run without waiting for it; it files its verdicts as it ends.
  void stop();
  // The "/api/pre/state" answer, encoded under the lock.
  JsonOut state();

 private:
  struct Task {
    std::stop_source stop;
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread;
  };

  void runTask(std::stop_source stop, const Game& game, const std::vector<std::string>& codes,
               const std::shared_ptr<PreRun>& run);
  void udpLoop(std::stop_token ctx, PreRes& res, SteadyClock::time_point deadline);
  void baseLoop(std::stop_token ctx, PreRes& res, SteadyClock::time_point deadline);
  PingResult demoUdpProbe(const Region& region);
  // One datagram and its echo, timed from t0 (the drain included).
  PingResult udpProbe(UdpSocket& socket, int64_t sequence, SteadyClock::time_point t0,
                      SteadyClock::time_point deadline);
  std::string beaconAddress(std::stop_token ctx, const std::string& code, SteadyClock::time_point deadline);
  std::string baseAddress(std::stop_token ctx, const std::string& host, SteadyClock::time_point deadline);

  const Collaborators with_;
  const PreTiming timing_;

  std::mutex mu;
  std::stop_source cancel{std::nostopstate};
  std::map<std::string, std::shared_ptr<PreRun>> runs;
  std::vector<std::unique_ptr<Task>> tasks_;
};
