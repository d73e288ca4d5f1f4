#pragma once
#include <condition_variable>
#include <mutex>

// Holds threads until all of them have arrived, then lets them go together.
// std::latch would do, but the Windows build's library can lose its wake-up.
class StartLine {
 public:
  explicit StartLine(int threads) : waiting_(threads) {}

  void arriveAndWait() {
    std::unique_lock lock(mutex_);
    if (--waiting_ == 0) {
      all_.notify_all();
      return;
    }
    all_.wait(lock, [this] { return waiting_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_;
  int waiting_;
};
