/*
 * Checks the hand-over between background runs that belong to one engine. A start takes the
 * engine's lock, already held, together with the work, stops the run before it and gives the lock
 * back. Probes stand in for the work and record through atomics how far they came, which the tests
 * poll from outside. Each Probe is declared before the RunTasks that uses it, because a run may
 * write to it until the RunTasks is destroyed.
 */
#include "base/clock.h"
#include "base/run_tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Waits up to two seconds for a condition that another thread makes true.
template <typename Condition>
bool eventually(Condition condition) {
  // 400 rounds of 5 ms make the two seconds; the check after the loop covers the last sleep.
  for (int i = 0; i < 400; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

// One run as an engine would see it: it waits for its stop and notes that it saw it.
struct Probe {
  std::atomic<bool> began = false;
  std::atomic<bool> stopped = false;
  std::atomic<bool> ended = false;

  RunTasks::Work work() {
    // The work keeps a pointer to this Probe, so the Probe must neither move nor die while the run
    // goes on.
    return [this](std::stop_source run) {
      began = true;
      // sleepFor's answer is negated: it is false when the stop cuts the ten seconds short. This
      // is stored before ended is set, so a test that has seen ended can rely on stopped.
      stopped = !sleepFor(run.get_token(), 10s);
      ended = true;
    };
  }
};

TEST(RunTasks, StartRunsTheWorkUntilStopped) {
  std::mutex engine;
  Probe probe;
  RunTasks tasks;  // after what its runs use, so that it goes first
  tasks.start(std::unique_lock(engine), probe.work());
  EXPECT_TRUE(engine.try_lock()) << "start hands the engine's lock back";
  engine.unlock();
  ASSERT_TRUE(eventually([&] { return probe.began.load(); }));
  EXPECT_FALSE(probe.ended);

  tasks.stop();
  ASSERT_TRUE(eventually([&] { return probe.ended.load(); }));
  EXPECT_TRUE(probe.stopped);
}

TEST(RunTasks, AStartStopsTheRunBeforeIt) {
  std::mutex engine;
  Probe first;
  Probe second;
  RunTasks tasks;
  tasks.start(std::unique_lock(engine), first.work());
  ASSERT_TRUE(eventually([&] { return first.began.load(); }));
  tasks.start(std::unique_lock(engine), second.work());
  ASSERT_TRUE(eventually([&] { return first.ended.load(); }));
  EXPECT_TRUE(first.stopped);
  ASSERT_TRUE(eventually([&] { return second.began.load(); }));
  EXPECT_FALSE(second.ended);
}

TEST(RunTasks, AStopStopsOnlyTheCurrentRunAndALaterStartRunsOn) {
  std::mutex engine;
  Probe stopped;
  Probe later;
  RunTasks tasks;
  tasks.start(std::unique_lock(engine), stopped.work());
  tasks.stop();
  ASSERT_TRUE(eventually([&] { return stopped.ended.load(); }));
  tasks.start(std::unique_lock(engine), later.work());
  ASSERT_TRUE(eventually([&] { return later.began.load(); }));
  // A stop meant for the earlier run but landing on this one would show up within these 50 ms.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(later.ended);
}

// Starts from many threads at once, each recording under the engine's lock
// which run the state belongs to: exactly that run is left going.
TEST(RunTasks, RacingStartsLeaveOnlyTheLatestRunGoing) {
  constexpr int starters = 8;
  std::mutex engine;
  // Sized once and never grown: the atomics make a Probe immovable, and each run points at its own
  // element.
  std::vector<Probe> probes(starters);
  int owner = -1;
  RunTasks tasks;
  std::vector<std::thread> threads;
  for (int t = 0; t < starters; ++t) {
    threads.emplace_back([&, t] {
      std::unique_lock lock(engine);
      // Written under the same lock that start then takes over, so the last owner is also the last
      // start. After the joins it can be read without the lock.
      owner = t;
      tasks.start(std::move(lock), probes[t].work());
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(eventually([&] { return probes[owner].began.load(); }));
  for (int t = 0; t < starters; ++t) {
    if (t == owner) continue;
    // A run overtaken early may never have begun, which is as good as having ended.
    ASSERT_TRUE(eventually([&] { return !probes[t].began || probes[t].ended; })) << "run " << t << " kept going";
  }
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(probes[owner].ended) << "the run whose state stayed was stopped";
}

TEST(RunTasks, GoingAwayStopsARunThatBlocksAndWaitsForIt) {
  std::mutex engine;
  Probe probe;
  auto gone = std::async(std::launch::async, [&] {
    // Declared inside the task so that its destructor runs before the future becomes ready;
    // waiting for the future therefore times the destruction.
    RunTasks tasks;
    tasks.start(std::unique_lock(engine), probe.work());
    while (!probe.began) std::this_thread::sleep_for(1ms);
  });
  // Five seconds is less than the ten the work would sleep, so a destructor that waited without
  // stopping the run would fail here.
  ASSERT_EQ(gone.wait_for(5s), std::future_status::ready) << "destruction did not stop the run";
  EXPECT_TRUE(probe.ended) << "destruction returned before the run ended";
  EXPECT_TRUE(probe.stopped);
}

}  // namespace
