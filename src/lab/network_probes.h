#pragma once
// The lab probes of the network, built from the program's probe functions
// (or loopback stand-ins in tests).
#include "lab/lab_probes.h"
#include "net/resolver.h"

struct NetworkProbes {
  std::function<PingResult(const std::string& host, int port, std::chrono::nanoseconds timeout)> tcpPing;
  std::function<PingResult(const std::string& ip, std::chrono::nanoseconds timeout)> icmpPing;
  std::function<HopResult(const std::string& ip, int ttl, std::chrono::nanoseconds timeout)> icmpHop;
  std::function<bool()> icmpSupported;
  Resolver* resolver = nullptr;
  std::function<std::vector<std::string>(const std::string& ip, std::chrono::milliseconds limit,
                                         std::stop_token token)>
      reverseLookup;
};

// Every probe of the set from network; the games and the clocks are the caller's to set.
LabProbes networkProbes(NetworkProbes network);
