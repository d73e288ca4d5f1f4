#pragma once
// An HTTP server for bulk transfers, as fast as the path lets them go, from
// sockets with a loss-based congestion control: such a sender fills whatever
// queue sits on the path, as most download servers do. (A delay-based one such
// as BBR would keep the queue short.)
//   GET with "bytes=N" in its query: a body of N bytes, the connection kept.
//   any other GET: an endless body, the connection closed when the client goes.
//   POST or PUT: the body (by Content-Length or chunked) read and thrown away
//     as fast as it comes, then 200 with an empty body, the connection kept.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class BulkHttpServer {
 public:
  // Listens on address:port (port 0: the system picks) in the calling
  // thread's network namespace; the sockets stay there whichever thread serves.
  BulkHttpServer(const std::string& address, int port);
  ~BulkHttpServer();
  BulkHttpServer(const BulkHttpServer&) = delete;
  BulkHttpServer& operator=(const BulkHttpServer&) = delete;

  bool listening() const { return listener_ >= 0; }
  int port() const { return port_; }
  // Why listening failed, or that the listener could not use cubic.
  const std::string& problem() const { return problem_; }
  // A client connection that could not use cubic either.
  bool cubicRefused() const { return cubicRefused_; }
  // Bytes of request bodies received so far, over all connections.
  uint64_t uploaded() const { return uploaded_; }

 private:
  void acceptLoop();
  void serve(int socket);

  int listener_ = -1;
  int port_ = 0;
  std::string problem_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> cubicRefused_{false};
  std::atomic<uint64_t> uploaded_{0};
  std::mutex mutex_;
  std::vector<int> clients_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};
