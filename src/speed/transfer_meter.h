#pragma once
// The bytes one direction of the speed test has moved, sampled every 250 ms:
// the live series, each whole second's rate for the stream rule, and the rate
// reported over the window's measured part.
#include "base/clock.h"

#include <chrono>
#include <cstdint>
#include <vector>

class TransferMeter {
 public:
  static constexpr std::chrono::milliseconds tick{250};
  static constexpr int ticksPerSecond = 4;
  static constexpr int firstStreams = 2;
  static constexpr int mostStreams = 6;
  // The share of the window at its end that the reported rate covers; the
  // ramp before it is left out (6 s of 10).
  static constexpr double measuredShare = 0.6;

  explicit TransferMeter(SteadyClock::time_point start);

  // Files the total bytes moved so far at time `at`, the end of the next tick;
  // gives that tick's rate in Mbit/s.
  double add(SteadyClock::time_point at, int64_t totalBytes);

  // At the end of a whole second: true when one more stream should join, given
  // the streams running now. Two to start; one more while a second's rate rose
  // by at least 10 % over the second before (the first second rises over
  // nothing), up to six.
  bool addStream(int streams);
  // A second at six streams still rose: more streams would have carried more.
  bool wantedMore() const { return wantedMore_; }

  int64_t bytes() const { return totals_.back(); }
  // Seconds from the start to the last tick.
  double seconds() const;
  // Mbit/s over the last whole second (or what there is of it).
  double lastSecondMbps() const;
  // Mbit/s over the measured part of what was sampled.
  double windowMbps() const;
  // The last three seconds each faster than the one before, by 10 % in all,
  // the last the fastest of all.
  bool risingAtEnd() const;

 private:
  double mbpsBetween(size_t from, size_t to) const;

  std::vector<SteadyClock::time_point> times_;
  std::vector<int64_t> totals_;
  bool wantedMore_ = false;
};

// The rise that adds a stream, and that says a rate was still climbing.
bool rose(double rate, double before);
