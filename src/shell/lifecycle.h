#pragma once
// Ends the process when the page is gone: heartbeats, goodbyes, the quit
// request and the once-a-second watchdog.
#include "base/clock.h"
#include "http/router.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class Lifecycle {
 public:
  using ExitFunction = std::function<void(int status)>;

  // exitProcess ends the process; tests pass a recorder.
  explicit Lifecycle(ExitFunction exitProcess);
  ~Lifecycle();

  // Registers "/api/hb", "/api/bye" and "/api/quit", then starts the
  // watchdog unless no page is to be watched.
  void registerRoutes(Router& router, bool watchPage = true);

  // page names the sending document ("" when it does not say). A beat that
  // the page which said goodbye sent before it went may reach us after its
  // goodbye on a busy machine: it keeps nothing alive.
  void heartbeat(const std::string& page);
  void goodbye(const std::string& page);
  void quitSoon();

 private:
  void watch(std::stop_token token);

  ExitFunction exitProcess_;
  const SteadyClock::time_point startTime_;
  std::atomic<int64_t> lastHeartbeat_{0};
  std::atomic<int64_t> lastBye_{0};
  std::mutex byeMutex_;
  std::string byePage_;  // the page that said goodbye last
  std::once_flag quitOnce_;
  std::jthread watchdog_;
  std::jthread quitter_;
};
