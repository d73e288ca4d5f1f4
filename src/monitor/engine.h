#pragma once
// The live monitor: one background task per target resolves the host once,
// then connects once per interval and files the outcome in the target's Stat.
#include "base/clock.h"
#include "base/json.h"
#include "monitor/target.h"
#include "net/resolver.h"
#include "net/tcp_connect.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class Engine {
 public:
  using Connect = std::function<ConnectOutcome(const std::string& ip, int port, std::chrono::nanoseconds limit)>;

  struct Options {
    std::chrono::milliseconds lookupLimit{4000};
    std::chrono::milliseconds lookupRetry{5000};
  };

  Engine(std::vector<Target> targets, Resolver& resolver, Connect connect, Options options);
  ~Engine();

  // Starts a run unless one is active; a run probes a snapshot of the targets.
  void Start();
  // Cancels the active run; its figures stay readable.
  void Stop();

  // The "/api/state" answer, taken under the lock.
  Json state();
  // Stops the monitor; values below 200 / 300 ms leave a setting unchanged.
  void configure(int64_t intervalMs, int64_t timeoutMs);
  // Both stop the monitor, change the list and start it again if it was running.
  void addTarget(const Target& target);
  void removeTargets(const std::string& id);

 private:
  struct Run {
    std::stop_source stop;
    std::vector<std::jthread> tasks;
    std::atomic<int> live{0};
  };

  void reset();
  void loop(std::stop_token token, Target target);
  // The address to probe, or empty when the run was cancelled first.
  std::string resolve(std::stop_token token, const Target& target);
  void probe(const std::string& id, const std::string& ip, int port);
  void reapFinishedRuns();

  Resolver& resolver_;
  const Connect connect_;
  const Options options_;

  std::mutex mu;
  std::vector<Target> targets;
  std::map<std::string, Stat> stats;
  bool running = false;
  std::chrono::milliseconds interval{1000};
  std::chrono::milliseconds timeout{2000};
  SteadyClock::time_point startAt;
  std::vector<std::unique_ptr<Run>> runs_;  // the current run last; older ones until their tasks end
};
