#pragma once
// One TCP connection attempt to an address literal with a time limit, closed
// at once on success: nothing is sent.
#include <chrono>
#include <string>

struct ConnectOutcome {
  bool connected = false;
  bool timedOut = false;  // the limit ran out before the connection was made
  int osError = 0;        // errno of a failed attempt, 0 if none
  std::string error;      // text of a failed attempt
};

// ip is an IPv4 or IPv6 literal (IPv6 may carry a %zone).
ConnectOutcome connectTcp(const std::string& ip, int port, std::chrono::nanoseconds limit);
