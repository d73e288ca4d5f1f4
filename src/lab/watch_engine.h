#pragma once
// The match watch: while the player plays, one game region is probed beside
// the player's gateway, the provider's first public router, the region's UDP
// beacon and two reference hosts, each as a series of 2-second buckets. An
// incident of the game series raises an alert and is attributed to the part
// of the line that failed with it. It runs beside the other lab tests.
#include "base/clock.h"
#include "base/endpoints.h"
#include "base/json_writer.h"
#include "base/run_tasks.h"
#include "catalog/catalog.h"
#include "lab/hop_stats.h"
#include "lab/lab_probes.h"
#include "lab/watch_rules.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

// One series of a watch.
struct WatchLine {
  WatchSeries Kind = WatchSeries::game;
  std::string Host;  // what is probed: a name, an address or empty before it is known
  std::string IP;
  int Port = 0;      // of a reference host
  std::string Via;   // "ICMP", "TCP" or "UDP"
  // "starting", then "probing"; or why it is not probed: "absent" (no
  // beacon, no such router), "dns", "no-icmp", "down" (no reference answered
  // at the start); a router that has never answered an echo is "silent".
  std::string State = "starting";
  bool Answered = false;
  std::vector<WatchBucket> Buckets;

  int64_t run = 0;  // lost probes in a row
  SteadyClock::time_point runStart;
  SteadyClock::time_point lastProbe;
  std::vector<double> samples;  // the last answers, for the spike median
};

struct WatchIncident {
  int64_t Start = 0;  // Unix seconds
  int64_t End = 0;    // 0 while it lasts
  std::string Where;
  std::array<SeriesFigures, watchSeriesCount> Figures;
  int64_t Alert = 0;  // its alert's number
};

struct WatchRun {
  std::string Game;
  std::string Region;
  bool Running = true;
  int64_t Started = 0;  // Unix seconds
  int64_t Hours = 3;
  int64_t Elapsed = 0;  // seconds
  bool Sound = true;
  bool Notify = true;
  std::string Error;  // "dns" or "no-icmp": the game region cannot be probed
  bool Stopped = false;
  std::array<WatchLine, watchSeriesCount> Series;
  std::vector<WatchIncident> Incidents;
};

// The "/api/wt/state" answer: the last 10 minutes of each series.
void writeJson(JsonOut& out, const WatchRun& run);
// The history's record of a watch: every series whole at 10-second resolution.
void writeRecordJson(JsonOut& out, const WatchRun& run);
std::vector<WatchBucket> tenSecondBuckets(const std::vector<WatchBucket>& buckets);

struct WatchTiming {
  std::chrono::milliseconds probeTimeout{1000};
  std::chrono::milliseconds lookupLimit{4000};
  std::chrono::milliseconds gameGap{250};
  std::chrono::milliseconds beaconGap{500};
  std::chrono::milliseconds lineGap{1000};  // routers and references
  std::chrono::milliseconds tick{1000};     // incidents, elapsed time
  std::chrono::milliseconds progress{60000};  // between records of a running watch
  std::chrono::milliseconds waitLimit{25000};
};

// A reference host: the monitor's default targets in the program.
struct WatchReference {
  std::string Host;
  int Port = 0;
  std::string Group;  // "ir" or "intl"
};

struct WatchSettings {
  Endpoints endpoints;  // the beacons' names and port
  std::vector<WatchReference> references;  // the first "ir" and "intl" that answer are used
  // Addresses of the player's own network: a trace's first hop outside them is the provider's router.
  std::function<bool(const std::string& ip)> ownNetwork = isPrivate;
  // The best region of the game's last test: watched when the start names none of its regions.
  std::function<std::string(const std::string& game)> bestRegion = [](const std::string&) { return std::string(); };
  // Plays the system's warning sound.
  std::function<void()> sound = [] {};
  WatchTiming timing;
};

class WatchEngine {
 public:
  // Called outside the lock with a copy of the run every minute while it
  // runs and once as it ends.
  using Progress = std::function<void(const WatchRun& run)>;
  struct Alert {
    int64_t Number = 0;
    std::string Where;
    int64_t Start = 0;
  };

  WatchEngine(LabProbes probes, ValveSource valveRegions, WatchSettings settings);
  ~WatchEngine();
  WatchEngine(const WatchEngine&) = delete;
  WatchEngine& operator=(const WatchEngine&) = delete;

  // Set while wiring, before the first start.
  void onRecord(Progress hook) { record_ = std::move(hook); }

  // Stops any watch and, for a known game, watches its region with this code
  // (else the best of its last test, else its first region) for hours.
  void start(const std::string& game, const std::string& region, int64_t hours, bool sound, bool notify);
  void stop();
  JsonOut state();
  // Alert after + 1, waiting up to the limit for it; none when it did not come.
  std::optional<Alert> wait(int64_t after);

 private:
  struct Order {
    Game game;
    std::string code;
    std::shared_ptr<WatchRun> run;
    SteadyClock::time_point origin;  // bucket 0 of every series
    SteadyClock::time_point deadline;
  };
  // The game region as it will be probed, and its beacon when it has one.
  struct Prepared {
    Region region;
    std::string ip;
    ProbeMethod method = ProbeMethod::icmp;
    std::shared_ptr<BeaconProbe> beacon;
  };
  void runWatch(std::stop_source stopRun, const Order& order);
  // Finds the region's address and probe, the routers, the references and
  // the beacon; none when the game region cannot be probed or it was stopped.
  std::optional<Prepared> prepare(std::stop_token token, const Order& order, const Region& region);
  void openBeacon(std::stop_token token, WatchRun& run, Prepared& prepared);
  // The gateway and the provider's first router, from a short TTL-limited trace.
  void traceRouters(std::stop_token token, WatchRun& run, const std::string& ip);
  // The first host of the group that answers a connect.
  void pickReference(std::stop_token token, WatchRun& run, WatchSeries series, const std::string& group);
  // Probes every series until the deadline or a stop, reviewing the buckets every tick.
  void watchLine(std::stop_source stopRun, const Order& order, const Prepared& prepared);
  void probeLoop(std::stop_token token, const Order& order, WatchSeries series, std::chrono::milliseconds gap,
                 const std::function<PingResult()>& probe);
  void file(WatchLine& probed, SteadyClock::time_point origin, std::chrono::milliseconds gap,
            SteadyClock::time_point t0, SteadyClock::duration spent, const PingResult& result);
  // Feeds every complete bucket of the game to the rules and keeps the open
  // incidents current; true when an alert should sound.
  bool review(WatchRun& run, const Order& order, IncidentRules& rules, size_t& fed, SteadyClock::time_point now);
  void updateIncident(WatchRun& run, const IncidentRules::Span& span, WatchIncident& incident);

  const LabProbes probes_;
  const ValveSource valveRegions_;
  const WatchSettings settings_;
  Progress record_;

  std::mutex mu;
  std::condition_variable alerted_;
  std::shared_ptr<WatchRun> run_;
  std::vector<Alert> alerts_;  // of the current watch
  bool closing_ = false;
  RunTasks tasks_;  // last: its runs use everything above
};
