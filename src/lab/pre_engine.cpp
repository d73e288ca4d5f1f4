/*
 * Watches the chosen regions of one game for a set number of seconds, by UDP beacon and by a base
 * probe side by side, then gives each a verdict. start() hands a run to tasks_; runTask() builds
 * the results, probeRegions() runs udpLoop() and baseLoop() in two threads per region and waits
 * for them, and finish() closes the run and reports a copy. The results are shared with state(),
 * so the loops write them under mu but probe outside it. stop() only requests the end; finish() is
 * what clears Running.
 */
#include "lab/pre_engine.h"

#include "base/clock.h"
#include "base/round.h"
#include "lab/lab_run.h"

#include <condition_variable>
#include <thread>

namespace {

// Rounds up and never goes below 1 ms: 250.3 ms left gives 251, and a deadline already past gives
// 1.
std::chrono::milliseconds timeLeft(SteadyClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return std::max(left, std::chrono::milliseconds(1));
}

// Waits out the rest of gap since t0, or less when the run is cancelled.
void pace(std::stop_token token, SteadyClock::time_point t0, std::chrono::milliseconds gap) {
  // The gap runs from send to send: with a gap of 500 ms and a probe that took 120, this sleeps
  // 380. A probe slower than the gap is followed at once.
  const auto spent = SteadyClock::now() - t0;
  if (spent < gap) sleepFor(token, gap - spent);
}

// Counts the loops of a run that are still going.
struct Completion {
  std::mutex mutex;
  std::condition_variable done;
  int left = 0;

  void finishOne() {
    std::lock_guard lock(mutex);
    if (--left == 0) done.notify_all();
  }
};

}  // namespace

std::string beaconHost(const Endpoints& endpoints, const std::string& code) {
  return endpoints.beaconPrefix + "." + code + "." + endpoints.beaconDomain;
}

PreEngine::PreEngine(LabProbes probes, RegionListSource regionList, Endpoints endpoints, PreTiming timing)
    : probes_(std::move(probes)),
      regionList_(std::move(regionList)),
      endpoints_(std::move(endpoints)),
      timing_(timing) {}

void PreEngine::start(const std::string& gameId, int64_t secs, const std::vector<std::string>& codes) {
  stop();
  std::optional<Game> game = findGame(probes_, gameId);
  // An unknown id still cancels the test that was running; it just starts none.
  if (!game) return;

  auto run = std::make_shared<PreRun>();
  run->Game = gameId;
  run->Started = probes_.unixSeconds();
  run->Secs = secs;
  std::unique_lock lock(mu);
  runs[gameId] = run;
  tasks_.start(std::move(lock), [this, game = std::move(*game), codes, run](std::stop_source stopRun) {
    runTask(stopRun, game, codes, run);
  });
}

void PreEngine::stop() {
  std::lock_guard lock(mu);
  tasks_.stop();
}

void PreEngine::runTask(std::stop_source stopRun, const Game& game, const std::vector<std::string>& codes,
                        const std::shared_ptr<PreRun>& run) {
  const std::stop_token token = stopRun.get_token();
  RegionList list = regionList_(game, token);
  if (!list.error.empty()) {
    std::lock_guard lock(mu);
    run->Error = list.error;
  } else {
    std::vector<std::shared_ptr<PreRes>> servers;
    {
      std::lock_guard lock(mu);
      for (Region& region : filterRegions(list.regions, codes)) {
        auto result = std::make_shared<PreRes>();
        // Has to come before region is moved from on the next line.
        result->UDP.NA = !hasBeacon(region);
        result->region = std::move(region);
        run->Servers.push_back(result);
      }
      servers = run->Servers;
    }
    probeRegions(token, *run, servers);
  }
  finish(stopRun, *run);
}

void PreEngine::probeRegions(std::stop_token token, PreRun& run, const std::vector<std::shared_ptr<PreRes>>& servers) {
  const auto started = SteadyClock::now();
  const auto deadline = started + std::chrono::seconds(run.Secs);
  Completion completion;
  // Two loops a region, so 3 regions count down from 6. Each loop must end in finishOne(), also
  // when it returns early, or the wait below would not end.
  completion.left = static_cast<int>(servers.size()) * 2;
  std::vector<std::jthread> loops;
  for (const auto& result : servers) {
    loops.emplace_back([this, token, result, deadline, &completion] {
      udpLoop(token, *result, deadline);
      completion.finishOne();
    });
    loops.emplace_back([this, token, result, deadline, &completion] {
      baseLoop(token, *result, deadline);
      completion.finishOne();
    });
  }

  // Elapsed ticks once a second until every loop has ended.
  std::unique_lock lock(completion.mutex);
  for (int second = 1; completion.left > 0; ++second) {
    // Ticks are measured from started, not from the last wake-up, so delays do not add up.
    if (completion.done.wait_until(lock, started + std::chrono::seconds(second),
                                   [&] { return completion.left == 0; })) {
      break;
    }
    // mu is taken here while completion.mutex is held. The loops let go of mu before they call
    // finishOne(), so the two are never taken in the opposite order, which could deadlock.
    std::lock_guard state(mu);
    run.Elapsed = std::chrono::duration_cast<std::chrono::seconds>(SteadyClock::now() - started).count();
  }

  const auto ended = SteadyClock::now();
  std::lock_guard state(mu);
  // A stop that comes after the deadline cut nothing short. With Secs at 30, a last probe that
  // ends at 31.4 s still gives an Elapsed of 30.
  run.Stopped = token.stop_requested() && ended < deadline;
  run.Elapsed = std::min(run.Secs, std::chrono::duration_cast<std::chrono::seconds>(ended - started).count());
}

void PreEngine::finish(std::stop_source stopRun, PreRun& run) {
  PreRun final;
  {
    std::lock_guard lock(mu);
    run.Running = false;
    if (run.Error.empty()) {
      // A stopped run keeps the time it ran; its verdicts rest on what it gathered.
      if (!run.Stopped) run.Elapsed = run.Secs;
      for (const auto& result : run.Servers) {
        result->State = ServerState::done;
        result->Verdict = preVerdict(*result);
      }
    }
    // Comes after Stopped was decided, so this request does not make a full run look stopped.
    stopRun.request_stop();
    final = run;
    // The copy above still points to the shared results; they are cloned under the lock so that
    // the hook can read them without it.
    ownServers(final.Servers);
  }
  if (runEnded_) runEnded_(final);
}

void PreEngine::udpLoop(std::stop_token token, PreRes& res, SteadyClock::time_point deadline) {
  Region region;
  {
    std::lock_guard lock(mu);
    if (res.UDP.NA) return;
    region = res.region;
  }
  // The region has a beacon; one that cannot be used is no answer either way.
  const BeaconTarget target{beaconHost(endpoints_, region.Code), endpoints_.beaconPort, timing_.probeTimeout,
                            timing_.quickFailure};
  const BeaconOpening opened = probes_.openBeacon(target, region, timeLeft(deadline), token);
  if (!opened.beacon) {
    // An empty error means the opening was stopped, which leaves nothing to record.
    if (opened.error.empty()) return;
    std::lock_guard lock(mu);
    res.UDP.Error = opened.error;
    return;
  }
  while (SteadyClock::now() < deadline && !token.stop_requested()) {
    const auto t0 = SteadyClock::now();
    const PingResult probe = opened.beacon->probe();
    {
      std::lock_guard lock(mu);
      res.UDP.add(probe.error, probe.ms);
    }
    pace(token, t0, timing_.udpGap);
  }
}

void PreEngine::baseLoop(std::stop_token token, PreRes& res, SteadyClock::time_point deadline) {
  Region region;
  {
    std::lock_guard lock(mu);
    region = res.region;
  }
  // TCP needs a port, and either a "tcp" region or a system without ICMP; an "auto" region with a
  // port gets echoes where ICMP works. The choice holds for the whole run, with no later fallback.
  const ProbeMethod method = region.Port != 0 && (probeMethod(region.Method) == ProbeMethod::tcp || !probes_.icmpSupported())
                                 ? ProbeMethod::tcp
                                 : ProbeMethod::icmp;
  // Only a region without a port can get in here, since one with a port has already switched to
  // TCP when ICMP is missing.
  if (method != ProbeMethod::tcp && probes_.lacksEcho()) {
    std::lock_guard lock(mu);
    res.Base.Error = "no-icmp";
    return;
  }
  const std::string ip = probes_.address(region.Host, timeLeft(deadline), token);
  if (ip.empty()) return;
  {
    std::lock_guard lock(mu);
    res.BaseVia = probeWord(method);
  }
  while (SteadyClock::now() < deadline && !token.stop_requested()) {
    const auto t0 = SteadyClock::now();
    const PingResult probe = probes_.ping(region, ip, method, timing_.probeTimeout);
    {
      std::lock_guard lock(mu);
      res.Base.add(probe.error, round1(probe.ms));
    }
    pace(token, t0, timing_.baseGap);
  }
}

void writeJson(JsonOut& out, const PreRun& run) {
  out.beginObject();
  out.key("game").value(run.Game);
  out.key("running").value(run.Running);
  out.key("secs").value(run.Secs);
  out.key("elapsed").value(run.Elapsed);
  if (!run.Error.empty()) out.key("error").value(run.Error);
  writeServers(out, run.Servers);
  if (run.Stopped) out.key("stopped").value(true);
  out.endObject();
}

JsonOut PreEngine::state() {
  JsonOut out;
  std::lock_guard lock(mu);
  size_t servers = 0;
  for (const auto& [id, run] : runs) servers += run->Servers.size();
  // A full result is about 500 bytes.
  out.reserve(64 + runs.size() * 96 + servers * 640);
  writeRuns(out, runs);
  return out;
}
