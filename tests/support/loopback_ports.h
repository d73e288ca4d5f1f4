#pragma once
// Loopback TCP ports with known behaviour, for probe tests.
#include <cstdint>
#include <vector>

// A loopback TCP port with nothing listening on it.
int closedPort();

// A listener that accepts (the kernel completes handshakes; nobody reads).
class OpenPort {
 public:
  explicit OpenPort(bool ipv6 = false);
  ~OpenPort();
  int port() const { return port_; }

 private:
  intptr_t fd_ = -1;
  int port_ = 0;
};

// A listener whose backlog is full: the kernel drops further SYNs, so a
// connect attempt runs into its time limit.
class SilentPort {
 public:
  SilentPort();
  ~SilentPort();
  int port() const { return port_; }

 private:
  intptr_t fd_ = -1;
  int port_ = 0;
  std::vector<intptr_t> fillers_;
};
