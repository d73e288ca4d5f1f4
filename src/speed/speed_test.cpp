#include "speed/speed_test.h"

#include "base/round.h"
#include "net/url_host.h"
#include "speed/speed_phase.h"
#include "speed/transfer_meter.h"

#include <algorithm>
#include <cmath>

namespace {

double secondsBetween(SteadyClock::time_point from, SteadyClock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

double round2(double value) {
  return std::round(value * 100) / 100;
}

}  // namespace

SpeedTest::SpeedTest(HttpClient& http, std::vector<SpeedSource> sources, LoadProbing probing,
                     std::chrono::milliseconds window, std::chrono::milliseconds longest)
    : http_(http),
      sources_(std::move(sources)),
      probing_(std::move(probing)),
      window_(window),
      longest_(std::max(window, longest)) {}

bool SpeedTest::start(const std::string& name) {
  for (const auto& source : sources_) {
    if (source.name == name) {
      begin(source);
      return true;
    }
  }
  return false;
}

void SpeedTest::stop() {
  tasks_.stop();
}

SpeedResult SpeedTest::speedTest(const std::string& name) {
  const SpeedSource* source = &sources_.front();
  for (const auto& candidate : sources_) {
    if (candidate.name == name) source = &candidate;
  }
  const auto run = begin(*source);
  std::unique_lock lock(mu_);
  ended_.wait(lock, [&run] { return run->ended; });
  return run->result;
}

std::shared_ptr<SpeedTest::Run> SpeedTest::begin(const SpeedSource& source) {
  auto run = std::make_shared<Run>();
  run->src = source.name;
  run->start = SteadyClock::now();
  run->started = unixSeconds();
  run->phase = speedPhase::ping;
  run->result.Server = source.name;
  run->result.DownloadOnly = source.upload.empty();
  std::unique_lock lock(mu_);
  run_ = run;
  tasks_.start(std::move(lock), [this, run, source](std::stop_source cancel) {
    runTest(cancel.get_token(), run, source);
  });
  return run;
}

std::unique_ptr<LoadProbe> SpeedTest::startProbe(const std::string& url, const std::shared_ptr<Run>& run,
                                                 std::stop_token token) {
  const auto target = urlHost(url);
  if (!probing_.ping || !target) return nullptr;
  // Looked up once, so that no probe's figure holds a name lookup.
  std::string ip = target->host;
  if (!isIpLiteral(ip)) {
    if (!probing_.resolver) return nullptr;
    const Resolution resolution = probing_.resolver->lookup(ip, probing_.limit, token);
    ip = preferIpv4(resolution.addresses);
    if (!resolution.error.empty() || ip.empty()) return nullptr;
  }
  return std::make_unique<LoadProbe>(probing_.ping, ip, target->port, probing_.every, probing_.limit,
                                     speedPhase::ping, [this, run](const LoadPing& ping) {
                                       std::lock_guard lock(mu_);
                                       run->pings.push_back(ping);
                                     });
}

void SpeedTest::setPhase(Run& run, LoadProbe* probe, const char* phase) {
  if (probe) probe->setPhase(phase);
  std::lock_guard lock(mu_);
  run.phase = phase;
}

Transfer SpeedTest::transfer(std::stop_token token, Run& run, TransferStreams::Way way, const std::string& url,
                             std::optional<LoadedSpan>& span) {
  const bool down = way == TransferStreams::Way::down;
  const auto start = SteadyClock::now();
  const double offset = secondsBetween(run.start, start);
  // A second past the longest window for a stream that a stop cannot cut short.
  TransferStreams streams(http_, way, url, token, start + longest_ + std::chrono::seconds(1));
  for (int i = 0; i < TransferMeter::firstStreams; ++i) streams.add();
  TransferMeter meter(start);
  for (int tick = 1; sleepFor(token, start + tick * TransferMeter::tick - SteadyClock::now()); ++tick) {
    const auto now = SteadyClock::now();
    const double rate = meter.add(now, streams.bytes());
    {
      std::lock_guard lock(mu_);
      run.series.push_back(
          {round2(offset + secondsBetween(start, now)), down ? rate : 0, down ? 0 : rate, streams.count()});
      (down ? run.mbps : run.upMbps) = meter.lastSecondMbps();
    }
    const auto taken = now - start;
    if ((taken >= window_ && meter.saturated()) || taken >= longest_ || streams.allFailed()) break;
    LineQueue queue = LineQueue::unknown;
    {
      // The last two seconds' probes: enough answers even behind a deep queue.
      std::lock_guard lock(mu_);
      queue = queueOver(run.pings, down ? speedPhase::download : speedPhase::upload,
                        {std::max(start, now - std::chrono::seconds(2)), now});
    }
    for (int added = meter.streamsToAdd(streams.count(), queue); added > 0; --added) streams.add();
  }
  streams.stop();
  span = LoadedSpan{meter.measuredFrom(), SteadyClock::now()};

  Transfer result;
  if (meter.bytes() == 0) {
    // Nothing moved: no figures, only why.
    result.Error = streams.error();
    if (result.Error.empty()) result.Error = token.stop_requested() ? "stopped" : "no data received";
    return result;
  }
  result.Bytes = meter.bytes();
  result.Secs = round1(meter.seconds());
  result.Mbps = meter.windowMbps();
  result.Streams = streams.count();
  result.Rising = meter.risingAtEnd();
  result.WantedMore = meter.wantedMore();
  const auto resent = streams.resentBytes();
  if (!down && resent) {
    result.LineLoss = std::round(static_cast<double>(*resent) / static_cast<double>(result.Bytes) * 10000) / 10000;
  }
  return result;
}

void SpeedTest::runTest(std::stop_token token, const std::shared_ptr<Run>& run, const SpeedSource& source) {
  SpeedResult result = run->result;
  std::unique_ptr<LoadProbe> probe = startProbe(source.url, run, token);
  // A host that refuses probes gives no figures, and the download need not wait.
  if (probe && !probe->waitIdle(probing_.idle, token)) probe.reset();

  std::optional<LoadedSpan> downSpan;
  std::optional<LoadedSpan> upSpan;
  if (!token.stop_requested()) {
    setPhase(*run, probe.get(), speedPhase::download);
    result.Down = transfer(token, *run, TransferStreams::Way::down, source.url, downSpan);
    std::lock_guard lock(mu_);
    run->result.Down = result.Down;
    run->downDone = true;
    run->mbps = result.Down.Mbps;
  }
  if (!source.upload.empty() && !token.stop_requested()) {
    setPhase(*run, probe.get(), speedPhase::upload);
    const std::string refusal = uploadRefusal(http_, source.upload, token);
    if (refusal.empty()) {
      result.Up = transfer(token, *run, TransferStreams::Way::up, source.upload, upSpan);
    } else if (!token.stop_requested()) {
      result.Up = Transfer{};
      result.Up->Error = refusal;
    }
  }
  if (probe) probe->finish();
  result.Stopped = token.stop_requested();
  std::vector<LoadPing> pings;
  {
    std::lock_guard lock(mu_);
    pings = run->pings;
  }
  settleLatency(result, pings, downSpan, upSpan);
  {
    std::lock_guard lock(mu_);
    if (result.Up) run->upMbps = result.Up->Mbps;
    run->result = result;
    run->running = false;
    run->phase = result.Stopped ? speedPhase::stopped : speedPhase::done;
    run->elapsed = round1(secondsBetween(run->start, SteadyClock::now()));
  }
  // Handed on before a caller waiting for the answer gets it.
  if (runEnded_) runEnded_(result, run->started);
  {
    std::lock_guard lock(mu_);
    run->ended = true;
  }
  ended_.notify_all();
}

Json SpeedTest::state() {
  std::lock_guard lock(mu_);
  Json out = Json::object();
  out["running"] = run_ && run_->running;
  out["phase"] = run_ ? run_->phase : "";
  out["src"] = run_ ? run_->src : "";
  if (!run_) {
    out["elapsed"] = 0;
    out["series"] = Json::array();
    out["pings"] = Json::array();
    return out;
  }
  const Run& run = *run_;
  out["elapsed"] = run.running ? round1(secondsBetween(run.start, SteadyClock::now())) : run.elapsed;
  if (run.mbps) out["mbps"] = *run.mbps;
  if (run.upMbps) out["upMbps"] = *run.upMbps;
  Json series = Json::array();
  for (const auto& point : run.series) {
    series.push_back({{"t", point.t}, {"down", point.down}, {"up", point.up}, {"streams", point.streams}});
  }
  out["series"] = std::move(series);
  Json pings = Json::array();
  for (const auto& ping : run.pings) {
    Json entry = {{"t", round1(secondsBetween(run.start, ping.launched))}, {"phase", ping.phase}};
    if (ping.ms) entry["ms"] = *ping.ms;
    pings.push_back(std::move(entry));
  }
  out["pings"] = std::move(pings);

  const SpeedResult& result = run.result;
  if (result.Load) {
    out["idle"] = result.Load->Idle;
    if (result.Load->Loaded) out["loaded"] = *result.Load->Loaded;
    if (result.Load->UpLoaded) out["upLoaded"] = *result.Load->UpLoaded;
    out["bloat"] = result.Load->Bloat;
    if (result.Uncertain.empty()) {
      out["grade"] = result.Load->Grade;
    } else {
      out["uncertain"] = result.Uncertain;
    }
  }
  if (result.Quality) out["quality"] = toJson(*result.Quality);
  if (run.downDone && result.Down.Error.empty()) {
    out["bytes"] = result.Down.Bytes;
    out["secs"] = result.Down.Secs;
  }
  if (result.Up && result.Up->Error.empty()) {
    out["upBytes"] = result.Up->Bytes;
    out["upSecs"] = result.Up->Secs;
  }
  if (run.downDone && !result.Down.Error.empty()) out["error"] = result.Down.Error;
  if (result.DownloadOnly) {
    out["upError"] = "download only";
  } else if (result.Up && !result.Up->Error.empty()) {
    out["upError"] = result.Up->Error;
  }
  if (result.Jitter) out["jitter"] = *result.Jitter;
  if (result.Loss) out["loss"] = *result.Loss;
  if (result.Down.Streams > 0) out["streams"] = result.Down.Streams;
  if (result.Up && result.Up->Streams > 0) out["upStreams"] = result.Up->Streams;
  addResponsiveness(out, result);
  return out;
}
