#pragma once
// One hop position of a route trace (or its destination) and its figures.
#include "base/json_writer.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct Hop {
  int64_t TTL = 0;  // 1 to 30; 0 for the destination record
  std::string IP;   // the address that answered most often
  std::string Host;
  bool Private = false;
  int64_t Sent = 0;
  int64_t Recv = 0;
  double Loss = 0;
  double Last = 0;
  double Avg = 0;
  double Best = 0;
  double Worst = 0;
  double Jitter = 0;
  bool Dest = false;
  std::vector<double> samples;       // every answer's round trip, unrounded, in arrival order
  std::map<std::string, int64_t> ips;  // how often each address answered
};

void writeJson(JsonOut& out, const Hop& hop);

// Recomputes loss, address, privacy and the round-trip figures from the
// counters, ips and samples. Figures of a position that stopped answering stay.
void hopStats(Hop& hop);

// The address (dotted, or IPv4-mapped IPv6) lies in 10/8, 172.16/12,
// 192.168/16, 100.64/10 or 169.254/16.
bool isPrivate(const std::string& address);
