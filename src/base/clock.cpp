#include "base/clock.h"

#include <condition_variable>
#include <mutex>

int64_t unixMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t unixSeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

bool sleepFor(std::stop_token token, std::chrono::nanoseconds duration) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  wake.wait_for(lock, token, duration, [] { return false; });
  return !token.stop_requested();
}

double millisSince(SteadyClock::time_point start) {
  using namespace std::chrono;
  const auto micros = duration_cast<microseconds>(SteadyClock::now() - start).count();
  return static_cast<double>(micros) / 1000.0;
}
