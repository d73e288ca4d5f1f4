#pragma once
// The route trace: the path to one region of a game, hop by hop, probed
// round after round with TTL-limited echoes while the destination itself is
// probed beside them; the names of public hops are looked up at the end.
#include "base/json_writer.h"
#include "base/run_tasks.h"
#include "catalog/catalog.h"
#include "lab/hop_stats.h"
#include "lab/lab_probes.h"
#include "lab/lab_words.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

struct RouteRun {
  std::string Game;
  std::string Code;
  std::string Name;
  std::string Target;
  int64_t Started = 0;  // Unix seconds; kept out of the state
  bool Running = false;
  int64_t Round = 0;
  int64_t Rounds = 0;
  bool Reached = false;
  bool Stopped = false;  // stopped before its last round
  std::string Error;
  std::vector<Hop> Hops;  // empty until the destination is known (null)
  Hop Final;
  std::string Via;
  ProbeMethod method = ProbeMethod::icmp;  // of the destination probes; Via names it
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
  // Where a region not in the catalogue is found.
  struct RunRegions {
    RegionsOf game;  // the regions of the game test's latest run of a game
    RegionsOf stab;  // the same of the stability test
  };
  // Called once as a trace ends (finished, stopped or failed) with its final
  // state, outside the engine's lock.
  using RunEnded = std::function<void(const RouteRun& run)>;

  RouteEngine(LabProbes probes, RunRegions runRegions, RouteTiming timing = {});
  ~RouteEngine();
  RouteEngine(const RouteEngine&) = delete;
  RouteEngine& operator=(const RouteEngine&) = delete;

  // Set while wiring, before the first start.
  void onRunEnded(RunEnded hook) { runEnded_ = std::move(hook); }

  // Cancels the previous trace and traces the game's region in the background.
  // An unknown game changes nothing.
  void start(const std::string& game, const std::string& code, int64_t rounds);
  // Cancels the trace without waiting; its names are still looked up.
  void stop();
  // The "/api/rt/state" answer, encoded under the lock: null before the first trace.
  JsonOut state();

 private:
  void trace(std::stop_source stopRun, RouteRun& run, const Region& region);
  // The rounds and the names of the hops; the error that ended the trace, or empty.
  std::string follow(std::stop_token token, RouteRun& run, const Region& region);
  // Where every trace ends, under the lock: the final state to report.
  RouteRun end(RouteRun& run, const std::string& error);
  void probeHop(RouteRun& run, size_t index, const std::string& target);
  void probeDestination(RouteRun& run, const Region& region, const std::string& target, int& fallbacks);
  void nameHops(RouteRun& run);

  const LabProbes probes_;
  const RunRegions runRegions_;
  const RouteTiming timing_;
  RunEnded runEnded_;

  std::mutex mu;
  std::shared_ptr<RouteRun> run;  // null before the first trace
  std::stop_source closing_;      // the engine is going away: name lookups give up
  RunTasks tasks_;                // last: its runs use everything above
};
