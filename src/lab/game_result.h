#pragma once
// The result of one server within a game test run, and its figures.
#include "base/json_writer.h"
#include "catalog/catalog.h"
#include "lab/lab_words.h"

#include <string>
#include <vector>

struct GResult {
  Region region;
  std::string IP;
  std::string Via;  // "TCP" or "ICMP"
  ServerState State = ServerState::queued;  // then testing; done, fail or stopped at the end
  int Sent = 0;
  int Recv = 0;
  int Timeouts = 0;
  int Refused = 0;
  int Unreach = 0;
  double Last = 0;
  double Min = 0;
  double Max = 0;
  double Avg = 0;
  double Jitter = 0;
  double P95 = 0;
  double Loss = 0;
  int Score = 0;
  std::string Grade;
  std::vector<double> Samples;  // -1 for a failed probe; empty is written as null
};

// The region's keys at the top level, then the result's own.
void writeJson(JsonOut& out, const GResult& result);

// Recomputes the figures, score and grade from the answered round trips (raw
// ms, in probe order) against the game's limits a < b < c; reads Sent.
void gameStats(GResult& result, const std::vector<double>& successes, double a, double b, double c);
