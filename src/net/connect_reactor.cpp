#include "net/connect_reactor.h"

#include <algorithm>

ConnectReactor::ConnectReactor() {
  thread_ = std::jthread([this](std::stop_token token) { run(token); });
}

ConnectReactor::~ConnectReactor() {
  thread_.request_stop();
  poller_.wake();
  thread_.join();
}

void ConnectReactor::at(SteadyClock::time_point when, std::function<void()> fn) {
  {
    std::lock_guard lock(incomingMutex_);
    incoming_.push_back({when, nextOrder_++, std::move(fn)});
  }
  poller_.wake();
}

void ConnectReactor::connect(const std::string& ip, int port, std::chrono::nanoseconds limit, Done done) {
  at(SteadyClock::now(), [this, ip, port, limit, done = std::move(done)]() mutable {
    begin(ip, port, limit, std::move(done));
  });
}

void ConnectReactor::begin(const std::string& ip, int port, std::chrono::nanoseconds limit, Done done) {
  // The clock starts before the socket exists, as with a blocking attempt.
  const auto started = SteadyClock::now();
  const ConnectPoller::Started attempt = poller_.start(ip, port);
  if (!attempt.pending) return done(attempt.outcome, attempt.invalidTarget ? 0 : millisSince(started));
  const ConnectPoller::Id socket = *attempt.pending;
  const uint64_t id = nextAttempt_++;
  attempts_[socket] = {id, started, std::move(done)};
  timers_.push({started + limit, nextOrder_++, [this, socket, id] { expire(socket, id); }});
}

void ConnectReactor::finish(ConnectPoller::Id socket, const ConnectOutcome& outcome, SteadyClock::time_point endedAt) {
  auto it = attempts_.find(socket);
  if (it == attempts_.end()) return;
  Attempt attempt = std::move(it->second);
  attempts_.erase(it);
  poller_.cancel(socket);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(endedAt - attempt.started).count();
  attempt.done(outcome, static_cast<double>(micros) / 1000.0);
}

void ConnectReactor::expire(ConnectPoller::Id socket, uint64_t id) {
  auto it = attempts_.find(socket);
  if (it == attempts_.end() || it->second.id != id) return;  // finished earlier; the socket may be reused
  finish(socket, connectTimedOut(), SteadyClock::now());
}

void ConnectReactor::run(std::stop_token token) {
  while (!token.stop_requested()) {
    {
      std::lock_guard lock(incomingMutex_);
      for (auto& timer : incoming_) timers_.push(std::move(timer));
      incoming_.clear();
    }
    // Due timers one by one, reaping finished attempts after each: when many
    // attempts start together, each is still timed to its own completion.
    while (!timers_.empty() && timers_.top().when <= SteadyClock::now()) {
      auto fn = std::move(const_cast<Timer&>(timers_.top()).fn);
      timers_.pop();
      fn();
      reap(0);
    }
    {
      // Work handed over meanwhile (also from the timers just run) comes first.
      std::lock_guard lock(incomingMutex_);
      if (!incoming_.empty()) continue;
    }
    int waitMs = -1;
    if (!timers_.empty()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(timers_.top().when - SteadyClock::now());
      waitMs = static_cast<int>(std::clamp<int64_t>(left.count(), 0, 60000));
    }
    reap(waitMs);
  }
}

void ConnectReactor::reap(int waitMs) {
  const auto ended = poller_.wait(waitMs);
  // Every attempt in this batch was done by now: time them all to this moment,
  // not to when their turn to be reported comes.
  const auto readyAt = SteadyClock::now();
  for (const auto& [socket, outcome] : ended) finish(socket, outcome, readyAt);
}
