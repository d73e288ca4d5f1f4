#pragma once
// The workers that serve connections, and the connections they hold. When an
// accepted connection would have to wait for a worker, held connections that
// are only waiting for their next request, or still sending their headers,
// are closed to make room, the longest waiting first; a connection whose
// request is being answered is never closed for another, nor one that has been
// in its state for less than a moment (a burst of quick requests makes room by
// itself). Accepted connections that still wait for a worker are bounded too:
// past the bound the accepting thread waits, and the next ones stay in the
// system's backlog, where they hold none of the program's descriptors.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

class ConnectionPool : public httplib::TaskQueue {
 public:
  enum class Phase { waiting, reading, answering };

 private:
  struct Entry {
    intptr_t socket;
    Phase phase;
    std::chrono::steady_clock::time_point since;
    bool closing;
  };

 public:
  ConnectionPool(size_t workers, size_t queued);
  ~ConnectionPool() override;
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  void enqueue(std::function<void()> job) override;
  // Closes every held connection and joins the workers once the queued
  // connections have been run (each then closes at once).
  void shutdown() override;

  // A connection while a worker holds it. It leaves the pool before its
  // socket is closed, so the pool never touches a reused socket number.
  class Held {
   public:
    Held(ConnectionPool& pool, intptr_t socket);
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    void enter(Phase phase);

   private:
    ConnectionPool& pool_;
    std::list<Entry>::iterator entry_;
  };

 private:
  void work();
  // Looks again, while connections wait for a worker, once those too young
  // to close have had their moment.
  void keep();
  bool shortOfWorkers() const { return jobs_.size() > freeWorkers_ + closing_; }
  // Closes held connections while queued ones outnumber the workers that
  // are free or about to be. Runs under mu_.
  void makeRoom();
  Entry* longestIn(Phase phase, std::chrono::steady_clock::time_point before);
  void close(Entry& entry);

  std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable room_;    // for the accepting thread, when the queue shrinks
  std::condition_variable keeper_;  // for keep(), when connections queue
  const size_t maxQueued_;
  std::deque<std::function<void()>> jobs_;
  std::list<Entry> held_;
  size_t freeWorkers_ = 0;
  size_t closing_ = 0;  // held connections closed that have not left yet
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  std::thread keeping_;
};
