#pragma once
// Times TCP connects to the speed source every few hundred milliseconds on a
// thread of its own: first while the line is idle, then while the download
// keeps it busy. The download never waits for a probe.
#include "net/probe_error.h"
#include "shell/bloat_grade.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

class LoadProbe {
 public:
  using Ping = std::function<PingResult(const std::string& ip, int port, std::chrono::nanoseconds limit)>;

  // Starts probing at once, in the idle phase.
  LoadProbe(Ping ping, std::string ip, int port, std::chrono::milliseconds every, std::chrono::milliseconds limit);

  // Waits out the idle phase. False as soon as the host refuses or cannot be
  // reached: no figures can come of it, and the download should not wait.
  bool waitIdle(std::chrono::milliseconds idle);
  // Probes launched from now on count as loaded.
  void markLoaded();
  // Stops probing, waiting for a probe in flight, and gives the figures.
  std::optional<LoadLatency> finish();

 private:
  void run(std::stop_token token);

  const Ping ping_;
  const std::string ip_;
  const int port_;
  const std::chrono::milliseconds every_;
  const std::chrono::milliseconds limit_;

  std::mutex mutex_;
  std::condition_variable hostGone_;
  bool gone_ = false;
  bool loaded_ = false;
  std::vector<double> idleMs_;
  std::vector<double> loadedMs_;
  std::jthread thread_;  // last, so it starts once everything it reads is built
};
