#pragma once
// The background runs of one engine. A start stops the run before it and
// gives the new run a thread and a stop source of its own; the threads of
// runs that have ended are joined outside the engine's lock, and every run is
// stopped and joined when the engine goes.
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

class RunTasks {
 public:
  // The work of one run. It ends early once its stop source is asked to stop,
  // and may ask that itself (to give up lookups that are still out).
  using Work = std::function<void(std::stop_source stopRun)>;

  RunTasks();
  // Stops every run and waits for its thread. Declare it after everything the
  // runs use, so that it goes first.
  ~RunTasks();
  RunTasks(const RunTasks&) = delete;
  RunTasks& operator=(const RunTasks&) = delete;

  // Takes the engine's lock, under which the caller has just put the new run's
  // state in place: stops the current run, starts work on a thread of its own,
  // releases the lock and joins the threads of runs that have ended. Because
  // the stop and the start happen under the same lock as the state, of two
  // racing starts the one whose state stays is the one that keeps running.
  void start(std::unique_lock<std::mutex> engineLock, Work work);
  // Stops the current run without waiting for it.
  void stop();

 private:
  struct Task;

  std::mutex mu_;
  std::stop_source current_{std::nostopstate};
  std::vector<std::unique_ptr<Task>> tasks_;
};
