#pragma once
#include "base/json.h"
#include "base/json_writer.h"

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
Json toJson(const Target& target);

// The published figures of one target in the current or last run.
struct StatFigures {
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
};

// Live statistics: the figures and the sample window behind them.
struct Stat : StatFigures {
  std::deque<double> samples;  // successful connect times, unrounded, oldest first
};

// A target's state entry; a target without statistics is written as "idle".
void writeStatJson(JsonOut& out, const Target& target, const StatFigures* stat);
