#pragma once
// Fine timer ticks for as long as something probes. Every probing engine holds
// a FineTimer while it runs, so that its pacing and time limits keep to the
// millisecond on Windows too; the holds are counted and the system is asked
// once however many overlap.
#include <functional>
#include <mutex>

// The counting behind FineTimer, over the system's ask and release.
class FineTickCount {
 public:
  FineTickCount(std::function<void()> ask, std::function<void()> release);
  // The first hold asks, the last letGo releases.
  void hold();
  void letGo();

 private:
  const std::function<void()> ask_;
  const std::function<void()> release_;
  std::mutex mu_;
  int holds_ = 0;
};

class FineTimer {
 public:
  FineTimer();
  ~FineTimer();
  FineTimer(const FineTimer&) = delete;
  FineTimer& operator=(const FineTimer&) = delete;
};
