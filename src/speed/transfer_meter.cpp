#include "speed/transfer_meter.h"

#include "base/round.h"

#include <algorithm>
#include <cmath>

bool rose(double rate, double before) {
  return rate > 0 && rate >= before * 1.1;
}

TransferMeter::TransferMeter(SteadyClock::time_point start) : times_{start}, totals_{0} {}

double TransferMeter::mbpsBetween(size_t from, size_t to) const {
  const double secs = std::chrono::duration<double>(times_[to] - times_[from]).count();
  if (secs <= 0) return 0;
  return static_cast<double>(totals_[to] - totals_[from]) * 8 / secs / 1e6;
}

double TransferMeter::secondMbps(size_t second) const {
  return mbpsBetween((second - 1) * ticksPerSecond, second * ticksPerSecond);
}

double TransferMeter::movingAverage(size_t second) const {
  const size_t first = second > averagedSeconds ? second - averagedSeconds + 1 : 1;
  double sum = 0;
  for (size_t s = first; s <= second; ++s) sum += secondMbps(s);
  return sum / static_cast<double>(second - first + 1);
}

bool TransferMeter::averagesAgree(size_t second) const {
  if (second < agreeingAverages || secondMbps(second) <= 0) return false;
  double low = movingAverage(second);
  double high = low;
  for (size_t s = second - agreeingAverages + 1; s < second; ++s) {
    low = std::min(low, movingAverage(s));
    high = std::max(high, movingAverage(s));
  }
  return high > 0 && high - low <= high * saturationSpread;
}

double TransferMeter::add(SteadyClock::time_point at, int64_t totalBytes) {
  times_.push_back(at);
  totals_.push_back(std::max(totalBytes, totals_.back()));
  const size_t ticks = times_.size() - 1;
  if (!saturated() && ticks % ticksPerSecond == 0 && averagesAgree(ticks / ticksPerSecond)) {
    saturatedAt_ = ticks / ticksPerSecond;
  }
  return round1(mbpsBetween(times_.size() - 2, times_.size() - 1));
}

int TransferMeter::streamsToAdd(int streams, LineQueue queue) {
  const size_t ticks = times_.size() - 1;
  if (ticks == 0 || ticks % ticksPerSecond != 0) return 0;
  const size_t second = ticks / ticksPerSecond;
  // The first call sees every stream as new.
  if (streams_ == 0) lastAdded_ = streams;
  streams_ = streams;
  int add = 0;
  const double rate = secondMbps(second);
  const double before = second >= 2 ? secondMbps(second - 1) : 0;
  if (!saturated() && streams < mostStreams && rate > 0) {
    const double share = static_cast<double>(lastAdded_) / streams;
    const bool full = queue == LineQueue::standing;
    if (rate >= before * (1 + share) && (!full || streams < fewestUnderQueue)) {
      add = std::min(streams, mostStreams - streams);
    } else if (!full) {
      // A flat rate with no queue may be streams that each carry little:
      // one more tells which until the averages agree. With a queue the
      // line is full, and more streams would only share it.
      add = 1;
    }
  }
  if (add > 0) lastAdded_ = add;
  streams_ += add;
  return add;
}

double TransferMeter::seconds() const {
  return std::chrono::duration<double>(times_.back() - times_.front()).count();
}

double TransferMeter::lastSecondMbps() const {
  const size_t ticks = times_.size() - 1;
  return round1(mbpsBetween(ticks - std::min<size_t>(ticks, ticksPerSecond), ticks));
}

size_t TransferMeter::measuredTick() const {
  const size_t ticks = times_.size() - 1;
  if (saturated()) {
    const size_t firstSecond = saturatedAt_ - averagedSeconds + 1;
    return std::min((firstSecond - 1) * ticksPerSecond, ticks - std::min<size_t>(ticks, 1));
  }
  const auto measured = static_cast<size_t>(std::lround(static_cast<double>(ticks) * measuredShare));
  return ticks - std::max(measured, std::min<size_t>(ticks, 1));
}

double TransferMeter::windowMbps() const {
  return round1(mbpsBetween(measuredTick(), times_.size() - 1));
}

bool TransferMeter::risingAtEnd() const {
  const size_t ticks = times_.size() - 1;
  constexpr size_t second = ticksPerSecond;
  if (ticks < 3 * second) return false;
  const double last = mbpsBetween(ticks - second, ticks);
  const double before = mbpsBetween(ticks - 2 * second, ticks - second);
  const double first = mbpsBetween(ticks - 3 * second, ticks - 2 * second);
  // Each of the last three seconds above the one before, and 10 % in all: a
  // climb, not the up and down of a full line.
  if (!(last > before && before > first && rose(last, first))) return false;
  // And to a new high: a rate winning back what it carried before (streams
  // recovering from losses, an upload under its first second's burst into the
  // socket buffers) found its limit already.
  for (size_t end = ticks - 3 * second; end >= second; end -= second) {
    if (mbpsBetween(end - second, end) > last) return false;
  }
  return true;
}
