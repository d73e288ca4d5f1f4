#include "http/connection_pool.h"

#include "net/served_socket.h"

namespace {

// Longer than any client takes between opening a connection and sending its
// request, or than the library takes to read a request that has arrived.
constexpr auto grace = std::chrono::milliseconds(20);

}  // namespace

ConnectionPool::ConnectionPool(size_t workers, size_t queued) : maxQueued_(queued) {
  for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
  keeping_ = std::thread([this] { keep(); });
}

ConnectionPool::~ConnectionPool() { shutdown(); }

void ConnectionPool::enqueue(std::function<void()> job) {
  std::unique_lock lock(mu_);
  jobs_.push_back(std::move(job));
  makeRoom();
  wake_.notify_one();
  if (shortOfWorkers()) keeper_.notify_one();
  room_.wait(lock, [this] { return jobs_.size() < maxQueued_ || stopping_; });
}

void ConnectionPool::shutdown() {
  {
    std::lock_guard lock(mu_);
    if (stopping_ && workers_.empty()) return;
    stopping_ = true;
    for (Entry& entry : held_) {
      if (!entry.closing) close(entry);
    }
  }
  wake_.notify_all();
  room_.notify_all();
  keeper_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  keeping_.join();
}

void ConnectionPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mu_);
      ++freeWorkers_;
      wake_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
      --freeWorkers_;
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    room_.notify_one();
    job();
  }
}

void ConnectionPool::keep() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    if (!shortOfWorkers()) {
      keeper_.wait(lock);
      continue;
    }
    keeper_.wait_for(lock, grace / 2);
    makeRoom();
  }
}

void ConnectionPool::makeRoom() {
  const auto before = std::chrono::steady_clock::now() - grace;
  while (shortOfWorkers()) {
    Entry* victim = longestIn(Phase::waiting, before);
    if (!victim) victim = longestIn(Phase::reading, before);
    if (!victim) return;
    close(*victim);
  }
}

ConnectionPool::Entry* ConnectionPool::longestIn(Phase phase, std::chrono::steady_clock::time_point before) {
  Entry* longest = nullptr;
  for (Entry& entry : held_) {
    if (entry.closing || entry.phase != phase || entry.since > before) continue;
    // A request that has arrived is about to be read, however long its
    // worker took to get to it: not an idle connection.
    if (phase == Phase::waiting && waitReadable(entry.socket, 0) == Readiness::ready) continue;
    if (!longest || entry.since < longest->since) longest = &entry;
  }
  return longest;
}

void ConnectionPool::close(Entry& entry) {
  // Its worker wakes from its wait and ends the connection.
  shutdownSocket(entry.socket);
  entry.closing = true;
  ++closing_;
}

ConnectionPool::Held::Held(ConnectionPool& pool, intptr_t socket) : pool_(pool) {
  std::lock_guard lock(pool_.mu_);
  entry_ = pool_.held_.insert(pool_.held_.end(),
                              Entry{socket, Phase::waiting, std::chrono::steady_clock::now(), false});
  if (pool_.stopping_) pool_.close(*entry_);
}

ConnectionPool::Held::~Held() {
  std::lock_guard lock(pool_.mu_);
  if (entry_->closing) --pool_.closing_;
  pool_.held_.erase(entry_);
}

void ConnectionPool::Held::enter(Phase phase) {
  std::lock_guard lock(pool_.mu_);
  // A connection that goes back to waiting after an answer, while others
  // queue that found no room, gives way.
  const bool answered = entry_->phase == Phase::answering;
  entry_->phase = phase;
  entry_->since = std::chrono::steady_clock::now();
  if (phase == Phase::waiting && answered) pool_.makeRoom();
}
