#pragma once
// A loopback HTTP server for tests, standing in for the outside world.
#include "support/loopback_ports.h"

#include <httplib.h>

#include <atomic>
#include <string>
#include <thread>

class FakeHttpServer {
 public:
  FakeHttpServer();
  ~FakeHttpServer();

  httplib::Server& server() { return server_; }
  // Starts serving on 127.0.0.1 with a fresh port; call after adding handlers.
  void start();
  std::string url(const std::string& path) const;
  int port() const { return port_; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};
