#pragma once
// An HTTP server for bulk transfers, as fast as the path lets them go, from
// sockets with a loss-based congestion control by default: such a sender
// fills whatever queue sits on the path, as most download servers do. (A
// model-based one such as BBR, which some large networks send with, keeps the
// queue short and hardly slows down for random loss.)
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
  // thread's network namespace; the sockets stay there whichever thread
  // serves, and send with the named congestion control (TCP_CONGESTION).
  BulkHttpServer(const std::string& address, int port, std::string congestion = "cubic");
  ~BulkHttpServer();
  BulkHttpServer(const BulkHttpServer&) = delete;
  BulkHttpServer& operator=(const BulkHttpServer&) = delete;

  bool listening() const { return listener_ >= 0; }
  int port() const { return port_; }
  // Why listening failed, or that the listener could not use its congestion control.
  const std::string& problem() const { return problem_; }
  // A client connection that could not use it either.
  bool congestionRefused() const { return congestionRefused_; }
  // Bytes of request bodies received so far, over all connections.
  uint64_t uploaded() const { return uploaded_; }

 private:
  void acceptLoop();
  void serve(int socket);

  const std::string congestion_;
  int listener_ = -1;
  int port_ = 0;
  std::string problem_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> congestionRefused_{false};
  std::atomic<uint64_t> uploaded_{0};
  std::mutex mutex_;
  std::vector<int> clients_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};
