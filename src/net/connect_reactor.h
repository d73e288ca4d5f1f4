#pragma once
// Many timed TCP connection attempts and timers on one thread: non-blocking
// connects watched together by the system's poller. A monitor of a thousand targets then needs one
// thread instead of a thousand, and its answers stay prompt under load.
#include "base/clock.h"
#include "net/connect_poller.h"
#include "net/tcp_connect.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

class ConnectReactor {
 public:
  // Called on the reactor's thread with the outcome and the time the attempt
  // took in ms (truncated to whole microseconds).
  using Done = std::function<void(const ConnectOutcome& outcome, double ms)>;

  ConnectReactor();
  // Stops the thread; pending attempts and timers are dropped unreported.
  ~ConnectReactor();

  // Runs fn on the reactor's thread at when (at once if it has passed).
  void at(SteadyClock::time_point when, std::function<void()> fn);
  // One connection attempt to an address literal, closed at once on success.
  void connect(const std::string& ip, int port, std::chrono::nanoseconds limit, Done done);

 private:
  struct Timer {
    SteadyClock::time_point when;
    uint64_t order;
    std::function<void()> fn;
    bool operator>(const Timer& other) const {
      return when != other.when ? when > other.when : order > other.order;
    }
  };
  struct Attempt {
    uint64_t id;
    SteadyClock::time_point started;
    Done done;
  };

  void run(std::stop_token token);
  void begin(const std::string& ip, int port, std::chrono::nanoseconds limit, Done done);
  void reap(int waitMs);
  void finish(ConnectPoller::Id socket, const ConnectOutcome& outcome, SteadyClock::time_point endedAt);
  void expire(ConnectPoller::Id socket, uint64_t id);

  ConnectPoller poller_;

  std::mutex incomingMutex_;  // guards incoming_ only
  std::vector<Timer> incoming_;
  // Taken by callers of at() and by the reactor's thread for its own timers.
  std::atomic<uint64_t> nextOrder_{0};

  // Owned by the reactor's thread.
  std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers_;
  std::map<ConnectPoller::Id, Attempt> attempts_;
  uint64_t nextAttempt_ = 0;

  std::jthread thread_;  // last: stops before the state above goes away
};
