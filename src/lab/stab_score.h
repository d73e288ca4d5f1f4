#pragma once
// The result of one region in a stability test: its timeline of 2-second
// buckets, and the summary, score and grade recomputed after every probe.
#include "base/clock.h"
#include "base/json_writer.h"
#include "catalog/catalog.h"
#include "lab/lab_words.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// One 2-second period of a region's timeline.
struct Bucket {
  int64_t N = 0;     // probes started in the period
  int64_t Lost = 0;  // of those, lost
  double Max = 0;    // largest round trip in ms; 0 when none answered
  int64_t Spk = 0;   // spikes
};

struct StabRes {
  Region region;
  std::string IP;
  std::string Via;  // the probe method in upper case
  ServerState State = ServerState::testing;  // done, fail or stopped at the end
  int64_t Sent = 0;
  int64_t Lost = 0;
  double Loss = 0;
  double Avg = 0;
  double Med = 0;  // of the last 200 samples
  double Jitter = 0;
  int64_t Spikes = 0;
  int64_t Drops = 0;       // ended runs of three or more lost probes
  int64_t LongestOut = 0;  // ms
  std::vector<Bucket> Buckets;  // empty before the first probe (null)
  std::string Grade;
  int64_t Score = 0;
  std::string Error;  // "no-icmp": only ICMP reaches the region, and this system has none

  std::vector<double> samples;  // every answered round trip, rounded, in order
  int64_t run = 0;              // lost probes in a row so far
  SteadyClock::time_point runStart;  // when the first of them began
};

// The region's keys at the top level, then the result's own; the samples and
// the current run of losses stay inside.
void writeJson(JsonOut& out, const StabRes& res);

// The median of the last 200 values (the upper middle one for an even count);
// values must not be empty.
double median(const std::vector<double>& values);

// An answer far above the median of the recent ones: a spike. The first
// eight answers have no median to rise above.
bool isSpike(const std::vector<double>& samples, double ms);

// The timelines' period, and the one a probe started at t0 falls in.
inline constexpr std::chrono::seconds timelineBucket{2};
size_t bucketIndex(SteadyClock::time_point start, SteadyClock::time_point t0);

// Recomputes loss, average, median, jitter, score and grade.
void stabScore(StabRes& res);
