#pragma once
// Connections that hold a server's workers as a careless or hostile program
// on the same machine would: some send nothing, some send a request's head one
// byte at a time. Whichever the server closes is opened again at once, so the
// number stays. Linux only.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

class HostileClients {
 public:
  // Starts them on a thread of its own (in the caller's network namespace).
  HostileClients(int port, int silent, int trickling, std::chrono::milliseconds byteEvery);
  // Closes them all.
  ~HostileClients();
  HostileClients(const HostileClients&) = delete;
  HostileClients& operator=(const HostileClients&) = delete;

  // Connections the server has closed so far (each opened again).
  long closedByServer() const { return closed_; }

 private:
  void run(std::stop_token token);

  const int port_;
  const int silent_;
  const int trickling_;
  const std::chrono::milliseconds byteEvery_;
  std::atomic<long> closed_{0};
  std::jthread thread_;
};

// Sends head on a new connection, then filler again and again until the
// program stops taking it or limit bytes have gone; the status of its answer,
// 0 when none came, -1 when no connection could be made.
int sendUntilRefused(int port, const std::string& head, const std::string& filler, size_t limit);
