#include "speed/speed_figures.h"

#include "base/round.h"
#include "speed/responsiveness.h"
#include "speed/speed_phase.h"

#include <algorithm>
#include <cmath>

namespace {

std::vector<double> answered(const std::vector<LoadPing>& pings, const std::string& phase,
                             std::optional<LoadedSpan> span) {
  std::vector<double> ms;
  for (const auto& ping : pings) {
    if (ping.phase != phase || !ping.ms) continue;
    if (span && (ping.launched < span->from || ping.launched > span->to)) continue;
    ms.push_back(*ping.ms);
  }
  return ms;
}

// The mean step between consecutive answers.
std::optional<double> jitter(const std::vector<double>& ms) {
  if (ms.size() < 2) return std::nullopt;
  double steps = 0;
  for (size_t i = 1; i < ms.size(); ++i) steps += std::abs(ms[i] - ms[i - 1]);
  return round1(steps / static_cast<double>(ms.size() - 1));
}

// A direction that moved bytes but may not have loaded the line.
std::string doubt(const Transfer& transfer, std::optional<double> loaded, double idle) {
  if (!transfer.Error.empty() || !loaded) return {};
  if (transfer.Rising) return "rising";
  // Loaded about idle while more streams would have carried more: the
  // streams, not the line, were the limit.
  if (transfer.WantedMore && *loaded - idle < 5) return "unfilled";
  return {};
}

}  // namespace

void settleLatency(SpeedResult& result, const std::vector<LoadPing>& pings, std::optional<LoadedSpan> down,
                   std::optional<LoadedSpan> up) {
  const auto idle = answered(pings, speedPhase::ping, std::nullopt);
  result.Jitter = jitter(idle);
  if (!pings.empty()) {
    const auto lost = std::count_if(pings.begin(), pings.end(), [](const LoadPing& ping) { return !ping.ms; });
    result.Loss = std::round(static_cast<double>(lost) / static_cast<double>(pings.size()) * 1000) / 1000;
  }
  // Nothing moved in a direction: its delay says nothing.
  const bool downMoved = down && result.Down.Error.empty();
  const bool upMoved = up && result.Up && result.Up->Error.empty();
  const auto downLoaded = downMoved ? answered(pings, speedPhase::download, down) : std::vector<double>{};
  const auto upLoaded = upMoved ? answered(pings, speedPhase::upload, up) : std::vector<double>{};
  result.Load = loadLatency(idle, downLoaded, upLoaded);
  if (!result.Load) return;
  const LoadLatency& load = *result.Load;
  if (load.Loaded) result.Rpm = roundTripsPerMinute(*load.Loaded);
  if (load.UpLoaded) result.UpRpm = roundTripsPerMinute(*load.UpLoaded);
  if (result.Rpm || result.UpRpm) {
    result.RpmConfidence = rpmConfidence(static_cast<int>(downLoaded.size()), static_cast<int>(upLoaded.size()),
                                         load.UpLoaded.has_value());
  }

  // The grade is the worse direction's, so only a doubt about that direction
  // withholds it; the other could only have made the line look worse.
  const bool upGrades = load.UpLoaded.value_or(0) > load.Loaded.value_or(0);
  result.Uncertain = upGrades ? doubt(*result.Up, load.UpLoaded, load.Idle) : doubt(result.Down, load.Loaded, load.Idle);

  LineFigures figures;
  figures.idleMs = load.Idle;
  figures.increaseMs = std::max(load.Loaded.value_or(load.Idle), load.UpLoaded.value_or(load.Idle)) - load.Idle;
  figures.loss = result.Loss.value_or(0);
  figures.jitterMs = result.Jitter;
  if (result.Down.Error.empty()) figures.downBitsPerSecond = result.Down.Mbps * 1e6;
  result.Quality = lineQuality(figures);
}

LineQueue queueOver(const std::vector<LoadPing>& pings, const std::string& phase, LoadedSpan span) {
  const auto load = loadLatency(answered(pings, speedPhase::ping, std::nullopt), answered(pings, phase, span));
  if (!load || !load->Loaded) return LineQueue::unknown;
  // Wide enough that a busy machine's own delays in timing the probes do not pass for a queue.
  const double margin = std::max(10.0, load->Idle * 0.25);
  return *load->Loaded - load->Idle > margin ? LineQueue::standing : LineQueue::none;
}
