#include "http/connection_pool.h"

#include "net/served_socket.h"

ConnectionPool::ConnectionPool(size_t workers, size_t queued) : maxQueued_(queued) {
  for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

ConnectionPool::~ConnectionPool() { shutdown(); }

void ConnectionPool::enqueue(std::function<void()> job) {
  std::unique_lock lock(mu_);
  jobs_.push_back(std::move(job));
  makeRoom();
  wake_.notify_one();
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
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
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

void ConnectionPool::makeRoom() {
  while (jobs_.size() > freeWorkers_ + closing_) {
    Entry* victim = longestIn(Phase::waiting);
    if (!victim) victim = longestIn(Phase::reading);
    if (!victim) return;
    close(*victim);
  }
}

ConnectionPool::Entry* ConnectionPool::longestIn(Phase phase) {
  Entry* longest = nullptr;
  for (Entry& entry : held_) {
    if (entry.closing || entry.phase != phase) continue;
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
