#pragma once
// The stability test: the selected regions of one game probed four or two
// times a second for up to 15 minutes, recording spikes against the recent
// median, drops, the longest outage and a timeline of 2-second buckets.
// Runs are kept per game for the page.
#include "base/clock.h"
#include "base/json_writer.h"
#include "base/run_tasks.h"
#include "catalog/catalog.h"
#include "catalog/relay_regions.h"
#include "lab/lab_probes.h"
#include "lab/lab_words.h"
#include "lab/stab_score.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

// One game's latest stability test.
struct StabRun {
  std::string Game;
  bool Running = true;
  int64_t Started = 0;   // Unix seconds
  int64_t Duration = 0;  // seconds asked for
  int64_t Elapsed = 0;   // seconds; Duration once a test has had its full time
  std::string Error;
  std::vector<std::shared_ptr<StabRes>> Servers;  // empty until the regions are known (null)
  bool Stopped = false;  // stopped before its time was up
};

// One game's entry of the "/api/st/state" answer.
void writeJson(JsonOut& out, const StabRun& run);

// The probes' time limits and spacing.
struct StabTiming {
  std::chrono::milliseconds probeTimeout{1000};
  std::chrono::milliseconds lookupLimit{4000};
  std::chrono::milliseconds icmpGap{250};
  std::chrono::milliseconds tcpGap{500};
};

class StabEngine {
 public:
  // Called once as a test ends (finished, stopped or failed) with its final
  // state, outside the engine's lock.
  using RunEnded = std::function<void(const StabRun& run)>;

  StabEngine(LabProbes probes, ValveSource valveRegions, StabTiming timing = {});
  StabEngine(const StabEngine&) = delete;
  StabEngine& operator=(const StabEngine&) = delete;

  // Set while wiring, before the first start.
  void onRunEnded(RunEnded hook) { runEnded_ = std::move(hook); }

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
  void runTest(std::stop_source stopRun, const Order& order);
  // Watches every region until the time is up or the test is stopped; true
  // when it was stopped before its time was up.
  bool watchRegions(std::stop_source stopRun, const Order& order, const std::vector<std::shared_ptr<StabRes>>& servers);
  // Where every test ends: closes the run and reports it.
  void finish(std::stop_source stopRun, StabRun& run, bool stopped);
  void probeLoop(std::stop_token token, StabRes& res, SteadyClock::time_point deadline);

  const LabProbes probes_;
  const ValveSource valveRegions_;
  const StabTiming timing_;
  RunEnded runEnded_;

  std::mutex mu;
  std::map<std::string, std::shared_ptr<StabRun>> runs;
  std::string cur;
  RunTasks tasks_;  // last: its runs use everything above
};
