#pragma once
// The live monitor: each target of a run resolves its host once, then gets one
// TCP connection attempt per interval whose outcome is filed in its Stat. The
// attempts and their timers run on one ConnectReactor thread; name lookups
// run on a helper thread per target until they succeed.
#include "base/clock.h"
#include "base/fine_timer.h"
#include "base/json_writer.h"
#include "monitor/target.h"
#include "net/connect_reactor.h"
#include "net/resolver.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class MonitorEngine {
 public:
  struct Options {
    std::chrono::milliseconds lookupLimit{4000};
    std::chrono::milliseconds lookupRetry{5000};
  };

  // Called on the probing thread with every attempt's outcome, outside the lock.
  using Probed = std::function<void(const Target& target, const ConnectOutcome& outcome, double ms)>;
  // Called on the lookup thread after each lookup that found no address, outside the lock.
  using LookupFailed = std::function<void(const Target& target)>;

  MonitorEngine(std::vector<Target> targets, Resolver& resolver, Options options);
  ~MonitorEngine();

  // Set while wiring, before the first start.
  void onProbed(Probed hook) { probed_ = std::move(hook); }
  void onLookupFailed(LookupFailed hook) { lookupFailed_ = std::move(hook); }

  // Starts a run unless one is active; a run probes a snapshot of the targets.
  void start();
  // Cancels the active run; its figures stay readable.
  void stop();

  // The "/api/state" answer.
  JsonOut state();
  // Stops the monitor; values below 200 / 300 ms leave a setting unchanged.
  void configure(int64_t interval, int64_t timeout);
  // The most targets the monitor holds.
  static constexpr size_t maxTargets = 1000;
  // Both stop the monitor, change the list and start it again if it was
  // running; an add to a full list (maxTargets) changes nothing and is false.
  bool addTarget(const Target& target);
  void removeTargets(const std::string& id);

 private:
  // One target's probing schedule within a run: a ticker whose missed ticks
  // are dropped, leaving at most one pending.
  struct Schedule {
    Target target;
    std::string address;
    std::stop_token token;
    std::chrono::milliseconds period{};
    SteadyClock::time_point timerStart;
    int64_t consumedTick = 0;
  };
  struct Run {
    std::stop_source stop;
    std::vector<std::jthread> lookups;
    std::atomic<int> liveLookups{0};
  };

  void reset();
  // Resolves on the calling helper thread; empty when the run ended first.
  std::string resolve(std::stop_token token, const Target& target);
  void beginProbing(std::stop_token token, const Target& target, const std::string& address);
  void probe(std::shared_ptr<Schedule> schedule);
  void probed(std::shared_ptr<Schedule> schedule, const ConnectOutcome& outcome, double ms);

  Resolver& resolver_;
  const Options options_;
  Probed probed_;
  LookupFailed lookupFailed_;

  std::mutex mu;
  std::vector<Target> targets;
  std::map<std::string, Stat> stats;
  bool running = false;
  std::optional<FineTimer> fineTimer_;  // held while running
  // Read by every probe: atomic, so that probing takes the lock only to file.
  std::atomic<int64_t> intervalMs{1000};
  std::atomic<int64_t> timeoutMs{2000};
  SteadyClock::time_point startAt;
  std::vector<std::unique_ptr<Run>> runs_;  // the current run last

  ConnectReactor reactor_;  // last: stops before the state its callbacks use
};
