#include "net/connect_reactor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>


ConnectReactor::ConnectReactor()
    : epoll_(epoll_create1(EPOLL_CLOEXEC)), wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = wakeFd_;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeFd_, &event);
  thread_ = std::jthread([this](std::stop_token token) { run(token); });
}

ConnectReactor::~ConnectReactor() {
  thread_.request_stop();
  wake();
  thread_.join();
  for (const auto& [fd, attempt] : attempts_) close(fd);
  close(wakeFd_);
  close(epoll_);
}

void ConnectReactor::wake() {
  const uint64_t one = 1;
  (void)!write(wakeFd_, &one, sizeof one);
}

void ConnectReactor::at(SteadyClock::time_point when, std::function<void()> fn) {
  {
    std::lock_guard lock(incomingMutex_);
    incoming_.push_back({when, nextOrder_++, std::move(fn)});
  }
  wake();
}

void ConnectReactor::connect(const std::string& ip, int port, std::chrono::nanoseconds limit, Done done) {
  at(SteadyClock::now(), [this, ip, port, limit, done = std::move(done)]() mutable {
    begin(ip, port, limit, std::move(done));
  });
}

void ConnectReactor::begin(const std::string& ip, int port, std::chrono::nanoseconds limit, Done done) {
  // The clock starts before the socket exists, as with a blocking attempt.
  const auto started = SteadyClock::now();
  if (port < 1 || port > 65535) return done(connectFailure(EINVAL, "dial tcp port " + std::to_string(port)), 0);
  sockaddr_storage storage{};
  unsigned length = 0;
  if (!toSocketAddress(ip, port, storage, length)) return done(connectFailure(EINVAL, "dial tcp " + ip), 0);
  const int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return done(connectFailure(errno, "socket"), millisSince(started));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0) {
    close(fd);
    ConnectOutcome outcome;
    outcome.connected = true;
    return done(outcome, millisSince(started));
  }
  if (errno != EINPROGRESS) {
    const int code = errno;
    close(fd);
    return done(connectFailure(code, "connect"), millisSince(started));
  }
  const uint64_t id = nextAttempt_++;
  attempts_[fd] = {id, started, std::move(done)};
  epoll_event event{};
  event.events = EPOLLOUT;
  event.data.fd = fd;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
  timers_.push({started + limit, nextOrder_++, [this, fd, id] { expire(fd, id); }});
}

void ConnectReactor::finish(int fd, const ConnectOutcome& outcome, SteadyClock::time_point endedAt) {
  auto it = attempts_.find(fd);
  if (it == attempts_.end()) return;
  Attempt attempt = std::move(it->second);
  attempts_.erase(it);
  epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  close(fd);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(endedAt - attempt.started).count();
  attempt.done(outcome, static_cast<double>(micros) / 1000.0);
}

void ConnectReactor::expire(int fd, uint64_t id) {
  auto it = attempts_.find(fd);
  if (it == attempts_.end() || it->second.id != id) return;  // finished earlier; the fd may be reused
  finish(fd, connectTimedOut(), SteadyClock::now());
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
  epoll_event events[256];
  const int ready = epoll_wait(epoll_, events, 256, waitMs);
  // Every attempt in this batch was done by now: time them all to this moment,
  // not to when their turn to be reported comes.
  const auto readyAt = SteadyClock::now();
  for (int i = 0; i < ready; ++i) {
    const int fd = events[i].data.fd;
    if (fd == wakeFd_) {
      uint64_t count;
      (void)!read(wakeFd_, &count, sizeof count);
      continue;
    }
    int code = 0;
    socklen_t codeLength = sizeof code;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &codeLength);
    ConnectOutcome outcome;
    if (code == 0) {
      outcome.connected = true;
    } else {
      outcome = connectFailure(code, "connect");
      outcome.timedOut = code == ETIMEDOUT;
    }
    finish(fd, outcome, readyAt);
  }
}
