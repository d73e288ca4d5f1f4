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

double TransferMeter::add(SteadyClock::time_point at, int64_t totalBytes) {
  times_.push_back(at);
  totals_.push_back(std::max(totalBytes, totals_.back()));
  return round1(mbpsBetween(times_.size() - 2, times_.size() - 1));
}

bool TransferMeter::addStream(int streams) {
  const size_t ticks = times_.size() - 1;
  if (ticks == 0 || ticks % ticksPerSecond != 0) return false;
  const double second = mbpsBetween(ticks - ticksPerSecond, ticks);
  const double before = ticks >= 2 * ticksPerSecond ? mbpsBetween(ticks - 2 * ticksPerSecond, ticks - ticksPerSecond)
                                                    : 0;
  if (!rose(second, before)) return false;
  if (streams < mostStreams) return true;
  wantedMore_ = true;
  return false;
}

double TransferMeter::seconds() const {
  return std::chrono::duration<double>(times_.back() - times_.front()).count();
}

double TransferMeter::lastSecondMbps() const {
  const size_t ticks = times_.size() - 1;
  return round1(mbpsBetween(ticks - std::min<size_t>(ticks, ticksPerSecond), ticks));
}

double TransferMeter::windowMbps() const {
  const size_t ticks = times_.size() - 1;
  const auto measured = static_cast<size_t>(std::lround(static_cast<double>(ticks) * measuredShare));
  return round1(mbpsBetween(ticks - std::max<size_t>(measured, std::min<size_t>(ticks, 1)), ticks));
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
