#pragma once
// The pre-check's figures: one ProbeStat per path of a region, and the verdict
// that the two paths of a region give together.
#include "base/json_writer.h"
#include "catalog/catalog.h"
#include "lab/lab_words.h"
#include "net/probe_error.h"

#include <cstdint>
#include <string>

// Counters and running figures of one path, fed one probe at a time.
struct ProbeStat {
  int64_t Sent = 0;
  int64_t Recv = 0;
  double Loss = 0;
  double Avg = 0;
  double Jitter = 0;
  int64_t Outages = 0;  // runs of three or more failures in a row
  int64_t Timeout = 0;  // every failure that is neither refused nor unreachable
  int64_t Refused = 0;
  int64_t Unreach = 0;
  std::string From;  // who reported the latest "unreach" that named itself
  bool NA = false;   // the path does not exist for this region
  // Why a path that exists could not be probed: "dns" or "socket" (the UDP
  // beacon), "no-icmp" (a base path that only ICMP could take, on a system
  // without it). Empty when it was probed.
  std::string Error;

  // Files one outcome: a failure, or a success of rtt milliseconds.
  void add(const ProbeError& failure, double rtt);

 private:
  int64_t streak = 0;
  double sum = 0;
  double prev = 0;
  double jit = 0;
};

// One region of a pre-check: the region's keys, then its two paths.
struct PreRes {
  Region region;
  ServerState State = ServerState::testing;  // done at the end
  ProbeStat UDP;
  ProbeStat Base;
  std::string BaseVia;  // "ICMP" or "TCP"; empty until the base path starts
  std::string Verdict;  // empty until the run ends
};

void writeJson(JsonOut& out, const ProbeStat& stat);
void writeJson(JsonOut& out, const PreRes& result);

// Explicit rejections make up at least half of what the path lost (and there are three or more).
bool rejectedMostly(const ProbeStat& stat);
// Rejected, and fewer than half of the path's probes answered: a few refusals
// among many answers are no rejection.
bool rejected(const ProbeStat& stat);
// The verdict word of a region from its two paths.
std::string preVerdict(const PreRes& result);
