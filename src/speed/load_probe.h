#pragma once
// Times TCP connects to the speed source every few hundred milliseconds on a
// thread of its own, through every phase of a test: while the line is idle,
// then while the download and the upload keep it busy. The transfers never
// wait for a probe.
#include "base/clock.h"
#include "net/probe_error.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

// One probe: when it was launched, in which phase, and its time when answered.
struct LoadPing {
  SteadyClock::time_point launched;
  std::string phase;
  std::optional<double> ms;
};

class LoadProbe {
 public:
  using Ping = std::function<PingResult(const std::string& ip, int port, std::chrono::nanoseconds limit)>;
  using Record = std::function<void(const LoadPing& ping)>;

  // Starts probing at once, in the given phase; record gets every probe as it ends.
  LoadProbe(Ping ping, std::string ip, int port, std::chrono::milliseconds every, std::chrono::milliseconds limit,
            std::string phase, Record record);
  ~LoadProbe();
  LoadProbe(const LoadProbe&) = delete;
  LoadProbe& operator=(const LoadProbe&) = delete;

  // Waits out the idle phase. False as soon as the host refuses or cannot be
  // reached (no figures can come of it, and the transfers should not wait) or
  // the token asks to stop.
  bool waitIdle(std::chrono::milliseconds idle, std::stop_token token);
  // Probes launched from now on belong to this phase.
  void setPhase(std::string phase);
  // Stops probing, waiting for a probe in flight.
  void finish();

 private:
  void run(std::stop_token token);

  const Ping ping_;
  const std::string ip_;
  const int port_;
  const std::chrono::milliseconds every_;
  const std::chrono::milliseconds limit_;
  const Record record_;
  const std::string idlePhase_;  // the phase probing starts in

  std::mutex mutex_;
  std::condition_variable_any hostGone_;
  bool gone_ = false;
  std::string phase_;
  std::jthread thread_;  // last, so it starts once everything it reads is built
};
