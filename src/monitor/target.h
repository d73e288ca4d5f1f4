#pragma once
#include "base/json.h"

#include <deque>
#include <string>

// One monitored host.
struct Target {
  std::string ID;
  std::string Name;
  std::string Host;
  int Port = 0;
  std::string Group;
};
void appendJson(Json& out, const Target& target);
Json toJson(const Target& target);

// Live statistics of one target in the current or last run.
struct Stat {
  Target target;
  std::string IP;
  double DNSms = 0;
  int64_t Sent = 0;
  int64_t Recv = 0;
  int64_t Timeouts = 0;
  int64_t Errors = 0;
  double Last = 0;
  double Min = 0;
  double Max = 0;
  double Avg = 0;
  double Jitter = 0;
  double P95 = 0;
  double Loss = 0;
  std::deque<double> History;  // connect times (one decimal) or -1, oldest first
  int Score = 0;
  std::string Status;
  std::deque<double> samples;  // successful connect times, unrounded, oldest first
};
