#pragma once
// The pre-check: for a fixed time, every selected region of one game is probed
// over UDP to its cloud ping beacon and over a base path (ICMP or TCP) at once;
// when the time is up each region gets a verdict. Runs are kept per game.
#include "base/clock.h"
#include "base/endpoints.h"
#include "base/json_writer.h"
#include "base/run_tasks.h"
#include "catalog/catalog.h"
#include "catalog/relay_regions.h"
#include "lab/lab_probes.h"
#include "lab/pre_result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

// One game's latest pre-check.
struct PreRun {
  std::string Game;
  bool Running = true;
  int64_t Started = 0;  // Unix seconds; kept out of the state
  int64_t Secs = 0;
  int64_t Elapsed = 0;  // whole seconds probed; Secs once a run has had its full time
  std::string Error;
  std::vector<std::shared_ptr<PreRes>> Servers;  // empty until the regions are known (null)
  bool Stopped = false;  // stopped before its time was up
};

// One game's entry of the "/api/pre/state" answer.
void writeJson(JsonOut& out, const PreRun& run);

// The pacing of both paths and the probes' time limits.
struct PreTiming {
  std::chrono::milliseconds udpGap{400};
  std::chrono::milliseconds baseGap{500};
  std::chrono::milliseconds probeTimeout{1200};
  // A UDP read that "times out" before this much time has passed since the
  // datagram was sent was cut short by the peer: counted as refused.
  std::chrono::milliseconds quickFailure{1100};
};

// The name of a region's UDP ping beacon.
std::string beaconHost(const Endpoints& endpoints, const std::string& code);

class PreEngine {
 public:
  // Called once as a run ends (finished, stopped or failed) with its final
  // state, outside the engine's lock.
  using RunEnded = std::function<void(const PreRun& run)>;

  // endpoints: the beacons' names and port.
  PreEngine(LabProbes probes, RegionListSource regionList, Endpoints endpoints, PreTiming timing = {});
  PreEngine(const PreEngine&) = delete;
  PreEngine& operator=(const PreEngine&) = delete;

  // Set while wiring, before the first start.
  void onRunEnded(RunEnded hook) { runEnded_ = std::move(hook); }

  // Stops the previous run and starts one of game for secs seconds in the
  // background; an unknown game starts nothing.
  void start(const std::string& game, int64_t secs, const std::vector<std::string>& codes);
  // Cancels the latest run without waiting for it; it files its verdicts as it ends.
  void stop();
  // The "/api/pre/state" answer, encoded under the lock.
  JsonOut state();

 private:
  void runTask(std::stop_source stopRun, const Game& game, const std::vector<std::string>& codes,
               const std::shared_ptr<PreRun>& run);
  // Probes every region until the time is up or the run is stopped.
  void probeRegions(std::stop_token token, PreRun& run, const std::vector<std::shared_ptr<PreRes>>& servers);
  // Where every run ends: files the verdicts and reports the run.
  void finish(std::stop_source stopRun, PreRun& run);
  void udpLoop(std::stop_token token, PreRes& res, SteadyClock::time_point deadline);
  void baseLoop(std::stop_token token, PreRes& res, SteadyClock::time_point deadline);

  const LabProbes probes_;
  const RegionListSource regionList_;
  const Endpoints endpoints_;
  const PreTiming timing_;
  RunEnded runEnded_;

  std::mutex mu;
  std::map<std::string, std::shared_ptr<PreRun>> runs;
  RunTasks tasks_;  // last: its runs use everything above
};
