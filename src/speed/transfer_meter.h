#pragma once
// The bytes one direction of the speed test has moved, sampled every 250 ms:
// the live series, each whole second's rate for the stream rule, whether the
// line is saturated, and the rate reported over the saturated stretch.
#include "base/clock.h"

#include <chrono>
#include <cstdint>
#include <vector>

// What the load probes of the last seconds say of the path's queue: a line
// that is full holds a queue standing over its idle delay; one whose streams
// each carry little because of loss does not.
enum class LineQueue { unknown, none, standing };

class TransferMeter {
 public:
  static constexpr std::chrono::milliseconds tick{250};
  static constexpr int ticksPerSecond = 4;
  static constexpr int firstStreams = 1;
  static constexpr int mostStreams = 16;
  // Under a queue the streams still double while they add and are fewer
  // than this: enough that one stream's pause between requests or its
  // halved window hardly shows in the rate of a full line.
  static constexpr int fewestUnderQueue = 4;
  // Seconds in each moving average, and moving averages that must agree.
  static constexpr int averagedSeconds = 4;
  static constexpr int agreeingAverages = 4;
  // How far apart the agreeing averages may be, as a share of the highest.
  static constexpr double saturationSpread = 0.05;
  // Without saturation, the share of the window at its end that the reported
  // rate covers; the ramp before it is left out.
  static constexpr double measuredShare = 0.6;

  explicit TransferMeter(SteadyClock::time_point start);

  // Files the total bytes moved so far at time `at`, the end of the next tick,
  // and at a whole second whether the line is now saturated; gives that
  // tick's rate in Mbit/s.
  double add(SteadyClock::time_point at, int64_t totalBytes);

  // At the end of a whole second: how many streams should join the ones
  // running now. None once saturated, at sixteen or when the second moved
  // nothing. The streams double while the last ones added still add: the
  // second rose over the one before by at least the share of the streams
  // that the last addition made new (each stream on a loss-limited line
  // carries about alike, so they would add twice that), and while no queue
  // stands or they are fewer than fewestUnderQueue. Else one more while no
  // queue stands, since a flat rate may be streams that each carry little;
  // none under a queue, which says the line is full.
  int streamsToAdd(int streams, LineQueue queue);
  // The last moving averages agree: more streams would carry no more.
  bool saturated() const { return saturatedAt_ > 0; }
  // At sixteen streams and never saturated: more would have carried more.
  bool wantedMore() const { return !saturated() && streams_ >= mostStreams; }

  int64_t bytes() const { return totals_.back(); }
  // Seconds from the start to the last tick.
  double seconds() const;
  // Mbit/s over the last whole second (or what there is of it).
  double lastSecondMbps() const;
  // Mbit/s over the measured stretch: from the first second of the last
  // moving average that agreed to the end, else the last part of the window.
  double windowMbps() const;
  // Where the measured stretch begins.
  SteadyClock::time_point measuredFrom() const { return times_[measuredTick()]; }
  // The last three seconds each faster than the one before, by 10 % in all,
  // the last the fastest of all.
  bool risingAtEnd() const;

 private:
  double mbpsBetween(size_t from, size_t to) const;
  // Mbit/s over whole second `second` (1 is the first).
  double secondMbps(size_t second) const;
  // The mean of the rates of the seconds up to `second`, at most averagedSeconds of them.
  double movingAverage(size_t second) const;
  bool averagesAgree(size_t second) const;
  size_t measuredTick() const;

  std::vector<SteadyClock::time_point> times_;
  std::vector<int64_t> totals_;
  size_t saturatedAt_ = 0;  // the whole second at which the averages agreed
  int streams_ = 0;         // the streams the rule last saw, with what it added
  int lastAdded_ = 0;       // what the rule added last
};

// The rise that says a rate was still climbing.
bool rose(double rate, double before);
