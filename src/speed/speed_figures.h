#pragma once
// The latency figures of a finished speed test: the medians of each phase,
// the grade and whether it can be trusted, jitter, loss and what the line is
// good for.
#include "base/clock.h"
#include "speed/load_probe.h"
#include "speed/speed_result.h"
#include "speed/transfer_meter.h"

#include <optional>
#include <vector>

// The stretch of a loaded phase whose probes count: after its streams' ramp.
struct LoadedSpan {
  SteadyClock::time_point from;
  SteadyClock::time_point to;
};

// Fills Load, Uncertain, Jitter, Loss, Quality and the responsiveness from the
// test's probes.
void settleLatency(SpeedResult& result, const std::vector<LoadPing>& pings, std::optional<LoadedSpan> down,
                   std::optional<LoadedSpan> up);

// Whether the answered probes of a loaded phase launched over a span show a
// queue: their median above the idle one by more than 10 ms or 25 % of it,
// whichever is more (beyond the spread of an idle line's probes). Unknown
// with fewer than three answers in either.
LineQueue queueOver(const std::vector<LoadPing>& pings, const std::string& phase, LoadedSpan span);
