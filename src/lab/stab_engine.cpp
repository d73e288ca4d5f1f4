#include "lab/stab_engine.h"

#include "base/round.h"
#include "lab/lab_run.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr auto bucketLength = 2s;
constexpr int icmpTries = 3;

int64_t outageMillis(SteadyClock::duration elapsed) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

}  // namespace

StabEngine::StabEngine(LabProbes probes, ValveSource valveRegions, StabTiming timing)
    : probes_(std::move(probes)), valveRegions_(std::move(valveRegions)), timing_(timing) {}

void StabEngine::start(const std::string& game, int64_t secs, const std::vector<std::string>& codes) {
  stop();
  std::optional<Game> known = findGame(probes_, game);
  if (!known) return;
  Order order;
  order.game = std::move(*known);
  order.codes = codes;
  order.secs = secs;
  order.expiry = probes_.now() + std::chrono::seconds(secs) + 20s;
  order.run = std::make_shared<StabRun>();
  order.run->Game = game;
  order.run->Started = probes_.unixSeconds();
  order.run->Duration = secs;

  std::unique_lock lock(mu);
  cur = game;
  runs[game] = order.run;
  tasks_.start(std::move(lock), [this, order = std::move(order)](std::stop_source stopRun) { runTest(stopRun, order); });
}

void StabEngine::stop() {
  std::lock_guard lock(mu);
  tasks_.stop();
}

void StabEngine::runTest(std::stop_source stopRun, const Order& order) {
  StabRun& run = *order.run;
  RegionList list = gameRegions(order.game, valveRegions_, stopRun.get_token());
  if (!list.error.empty()) {
    {
      std::lock_guard lock(mu);
      run.Error = list.error;
    }
    finish(stopRun, run, false);
    return;
  }
  std::vector<Region> regions = filterRegions(list.regions, order.codes);

  std::vector<std::shared_ptr<StabRes>> servers;
  {
    std::lock_guard lock(mu);
    for (Region& region : regions) {
      auto result = std::make_shared<StabRes>();
      result->region = std::move(region);
      result->State = ServerState::testing;
      run.Servers.push_back(result);
    }
    servers = run.Servers;
  }
  const bool stopped = watchRegions(stopRun, order, servers);
  finish(stopRun, run, stopped);
}

bool StabEngine::watchRegions(std::stop_source stopRun, const Order& order,
                              const std::vector<std::shared_ptr<StabRes>>& servers) {
  const std::stop_token token = stopRun.get_token();
  StabRun& run = *order.run;
  const auto deadline = probes_.now() + std::chrono::seconds(order.secs);
  std::stop_source completed;
  std::atomic<size_t> left = servers.size();
  if (servers.empty()) completed.request_stop();
  std::vector<std::jthread> probing;
  for (size_t i = 0; i < servers.size(); ++i) {
    // Spreads the regions' probes over a quarter of a second.
    const auto delay = std::chrono::milliseconds(37 * i % 250);
    probing.emplace_back([this, token, delay, deadline, &left, &completed, result = servers[i]] {
      if (sleepFor(token, delay)) probeLoop(token, *result, deadline);
      if (--left == 0) completed.request_stop();
    });
  }

  while (sleepFor(completed.get_token(), 1s)) {
    if (probes_.now() >= order.expiry) stopRun.request_stop();
    std::lock_guard lock(mu);
    run.Elapsed = probes_.unixSeconds() - run.Started;
    if (token.stop_requested()) run.Running = false;
  }
  return token.stop_requested() && probes_.now() < deadline;
}

void StabEngine::finish(std::stop_source stopRun, StabRun& run, bool stopped) {
  StabRun final;
  {
    std::lock_guard lock(mu);
    run.Running = false;
    run.Stopped = stopped;
    // A stopped test keeps the time it ran.
    if (stopped) {
      run.Elapsed = std::clamp<int64_t>(probes_.unixSeconds() - run.Started, 0, run.Duration);
    } else if (run.Error.empty()) {
      run.Elapsed = run.Duration;
    }
    // A server that had not begun when the test ended never will.
    for (const auto& server : run.Servers) {
      if (server->State == ServerState::testing) server->State = ServerState::stopped;
    }
    stopRun.request_stop();
    final = run;
    ownServers(final.Servers);
  }
  if (runEnded_) runEnded_(final);
}

ProbeMethod StabEngine::chooseMethod(const Region& region, const std::string& ip) {
  const ProbeMethod method = probeMethod(region.Method);
  if (method == ProbeMethod::tcp) return method;
  // Without a fallback, "auto" regions are probed as ICMP.
  if (!probes_.can.tcpFallback) return ProbeMethod::icmp;
  bool answered = false;
  if (probes_.icmpSupported()) {
    for (int i = 0; i < icmpTries && !answered; ++i) {
      answered = !probes_.ping(region, ip, ProbeMethod::icmp, timing_.probeTimeout).error;
    }
  }
  return answered || region.Port < 1 ? ProbeMethod::icmp : ProbeMethod::tcp;
}

void StabEngine::probeLoop(std::stop_token token, StabRes& res, SteadyClock::time_point deadline) {
  // Set before the task started and never changed: read without the lock.
  const Region& region = res.region;
  if (region.Port < 1 && probes_.lacksEcho()) {
    std::lock_guard lock(mu);
    res.State = ServerState::fail;
    res.Error = "no-icmp";
    return;
  }
  const std::string ip = probes_.address(region.Host, timing_.lookupLimit, token);
  if (ip.empty()) {
    // A lookup cut short by a stop is no verdict on the server.
    if (token.stop_requested()) return;
    std::lock_guard lock(mu);
    res.State = ServerState::fail;
    res.Grade = "broken";
    return;
  }
  const ProbeMethod method = chooseMethod(region, ip);
  const auto interval = method == ProbeMethod::tcp ? timing_.tcpGap : timing_.icmpGap;
  {
    std::lock_guard lock(mu);
    res.IP = ip;
    res.Via = probeWord(method);
  }

  const auto start = probes_.now();
  for (auto t0 = start; t0 < deadline && !token.stop_requested(); t0 = probes_.now()) {
    const PingResult probe = probes_.stabPing(region, ip, method, timing_.probeTimeout);
    {
      std::lock_guard lock(mu);
      record(res, start, t0, probe.ms, probe.error);
    }
    const auto spent = probes_.now() - t0;
    if (spent < interval) sleepFor(token, interval - spent);
  }

  std::lock_guard lock(mu);
  closeStreak(res, probes_.now());
  if (res.State == ServerState::testing) res.State = ServerState::done;
  stabScore(res);
}

void StabEngine::record(StabRes& res, SteadyClock::time_point start, SteadyClock::time_point t0, double rtt,
                        const ProbeError& failure) {
  if (ownFailure(failure)) return;  // this program's shortage, not the network's
  const auto index = static_cast<size_t>((t0 - start) / bucketLength);
  // Periods in which no probe started stay as zero entries.
  if (res.Buckets.size() <= index) res.Buckets.resize(index + 1);
  Bucket& bucket = res.Buckets[index];
  ++bucket.N;
  ++res.Sent;
  if (failure) {
    ++res.Lost;
    ++bucket.Lost;
    if (res.run == 0) res.runStart = t0;
    ++res.run;
    // An outage in progress already counts at its present length.
    if (res.run >= 3) res.LongestOut = std::max(res.LongestOut, outageMillis(probes_.now() - res.runStart));
  } else {
    closeStreak(res, t0);
    const double x = round1(rtt);
    if (res.samples.size() >= 8) {
      const double m = median(res.samples);
      if (x > 1.8 * m && x > m + 40) {
        ++res.Spikes;
        ++bucket.Spk;
      }
    }
    res.samples.push_back(x);
    bucket.Max = std::max(bucket.Max, x);
  }
  stabScore(res);
}

void StabEngine::closeStreak(StabRes& res, SteadyClock::time_point t) {
  if (res.run >= 3) {
    ++res.Drops;
    res.LongestOut = std::max(res.LongestOut, outageMillis(t - res.runStart));
  }
  res.run = 0;
}

std::vector<Region> StabEngine::runRegions(const std::string& game) {
  std::lock_guard lock(mu);
  return latestRegions(runs, game);
}

void writeJson(JsonOut& out, const StabRun& run) {
  out.beginObject();
  out.key("game").value(run.Game);
  out.key("running").value(run.Running);
  out.key("started").value(run.Started);
  out.key("duration").value(run.Duration);
  out.key("elapsed").value(run.Elapsed);
  if (!run.Error.empty()) out.key("error").value(run.Error);
  writeServers(out, run.Servers);
  if (run.Stopped) out.key("stopped").value(true);
  out.endObject();
}

JsonOut StabEngine::state() {
  JsonOut out;
  std::lock_guard lock(mu);
  // A result is about 500 bytes and a bucket about 30.
  size_t bytes = 64;
  for (const auto& [id, run] : runs) {
    bytes += 160;
    for (const auto& server : run->Servers) bytes += 512 + server->Buckets.size() * 32;
  }
  out.reserve(bytes);
  out.beginObject();
  out.key("cur").value(cur);
  out.key("runs");
  writeRuns(out, runs);
  out.endObject();
  return out;
}
