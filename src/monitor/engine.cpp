#include "monitor/engine.h"

#include "base/round.h"
#include "monitor/monitor_stats.h"

#include <limits>

namespace {

// Intervals and time limits have no upper limit on the API; waits are capped
// so that clock arithmetic cannot overflow.
constexpr std::chrono::milliseconds longestWait = std::chrono::hours(24);

std::chrono::milliseconds capped(std::chrono::milliseconds value) { return std::min(value, longestWait); }

Json stateOf(const Target& target, const Stat* stat) {
  Json out = Json::object();
  appendJson(out, target);
  if (!stat) {
    out["ip"] = "";
    for (const char* key : {"dns", "sent", "recv", "timeouts", "errors", "last", "min", "max", "avg", "jitter", "p95", "loss"}) {
      out[key] = 0;
    }
    out["history"] = nullptr;
    out["score"] = 0;
    out["status"] = "idle";
    return out;
  }
  out["ip"] = stat->IP;
  out["dns"] = stat->DNSms;
  out["sent"] = stat->Sent;
  out["recv"] = stat->Recv;
  out["timeouts"] = stat->Timeouts;
  out["errors"] = stat->Errors;
  out["last"] = stat->Last;
  out["min"] = stat->Min == std::numeric_limits<double>::max() ? 0.0 : stat->Min;
  out["max"] = stat->Max;
  out["avg"] = stat->Avg;
  out["jitter"] = stat->Jitter;
  out["p95"] = stat->P95;
  out["loss"] = stat->Loss;
  out["history"] = Json::array();
  for (double value : stat->History) out["history"].push_back(value);
  out["score"] = stat->Score;
  out["status"] = stat->Status;
  return out;
}

}  // namespace

Engine::Engine(std::vector<Target> initial, Resolver& resolver, Connect connect, Options options)
    : resolver_(resolver), connect_(std::move(connect)), options_(options), targets(std::move(initial)) {}

Engine::~Engine() {
  std::vector<std::unique_ptr<Run>> ending;
  {
    std::lock_guard lock(mu);
    for (auto& run : runs_) run->stop.request_stop();
    ending.swap(runs_);
  }
  // Joining happens here, without the lock the tasks may still need.
}

void Engine::Start() {
  std::lock_guard lock(mu);
  if (running) return;
  reset();
  reapFinishedRuns();
  auto run = std::make_unique<Run>();
  running = true;
  startAt = SteadyClock::now();
  const std::stop_token token = run->stop.get_token();
  run->live = static_cast<int>(targets.size());
  for (const Target& target : targets) {
    run->tasks.emplace_back([this, token, target, live = &run->live] {
      loop(token, target);
      --*live;  // the task's last touch of the engine
    });
  }
  runs_.push_back(std::move(run));
}

void Engine::Stop() {
  std::lock_guard lock(mu);
  if (!runs_.empty()) runs_.back()->stop.request_stop();
  running = false;
}

void Engine::reset() {
  stats.clear();
  for (const Target& target : targets) stats[target.ID] = freshStat(target);
}

void Engine::reapFinishedRuns() {
  std::erase_if(runs_, [](const std::unique_ptr<Run>& run) { return run->live == 0; });
}

std::string Engine::resolve(std::stop_token token, const Target& target) {
  if (isIpLiteral(target.Host)) {
    std::lock_guard lock(mu);
    if (auto it = stats.find(target.ID); it != stats.end()) it->second.IP = target.Host;
    return target.Host;
  }
  for (;;) {
    const auto started = SteadyClock::now();
    const Resolution found = resolver_.lookup(target.Host, options_.lookupLimit, token);
    const double lookupMs = millisSince(started);
    if (token.stop_requested()) return {};
    {
      std::lock_guard lock(mu);
      auto it = stats.find(target.ID);
      Stat* stat = it != stats.end() ? &it->second : nullptr;
      if (stat) stat->DNSms = round1(lookupMs);
      if (!found.addresses.empty()) {
        const std::string address = preferIpv4(found.addresses);
        if (stat) stat->IP = address;
        return address;
      }
      if (stat) stat->Status = "dns-fail";
    }
    if (!sleepFor(token, options_.lookupRetry)) return {};
  }
}

void Engine::loop(std::stop_token token, Target target) {
  const std::string address = resolve(token, target);
  if (address.empty()) return;
  std::chrono::milliseconds period;
  {
    std::lock_guard lock(mu);
    period = std::max(capped(interval), std::chrono::milliseconds(1));
  }
  // A ticker: ticks at fixed times; a probe that overruns leaves at most one
  // tick pending and the others are dropped.
  const auto timerStart = SteadyClock::now();
  int64_t consumedTick = 0;
  for (;;) {
    probe(target.ID, address, target.Port);
    if (token.stop_requested()) return;
    const int64_t latestTick = (SteadyClock::now() - timerStart) / period;
    if (latestTick > consumedTick) {
      consumedTick = latestTick;
      continue;
    }
    ++consumedTick;
    if (!sleepFor(token, timerStart + consumedTick * period - SteadyClock::now())) return;
  }
}

void Engine::probe(const std::string& id, const std::string& ip, int port) {
  std::chrono::milliseconds limit;
  {
    std::lock_guard lock(mu);
    limit = capped(timeout);
  }
  // A stop does not abort a connect in flight: its outcome is still filed.
  const auto started = SteadyClock::now();
  const ConnectOutcome outcome = connect_(ip, port, limit);
  const double ms = millisSince(started);

  std::lock_guard lock(mu);
  auto it = stats.find(id);
  if (it == stats.end()) return;
  const ProbeOutcome kind = outcome.connected ? ProbeOutcome::connected
                            : outcome.timedOut ? ProbeOutcome::timedOut
                                               : ProbeOutcome::failed;
  recordProbe(it->second, kind, ms);
}

Json Engine::state() {
  std::lock_guard lock(mu);
  Json list = Json::array();
  for (const Target& target : targets) {
    auto it = stats.find(target.ID);
    list.push_back(stateOf(target, it != stats.end() ? &it->second : nullptr));
  }
  const auto elapsed = running ? std::chrono::duration_cast<std::chrono::seconds>(SteadyClock::now() - startAt).count() : 0;
  Json out = Json::object();
  out["elapsed"] = elapsed;
  out["interval"] = interval.count();
  out["running"] = running;
  out["stats"] = std::move(list);
  out["timeout"] = timeout.count();
  return out;
}

void Engine::configure(int64_t intervalMs, int64_t timeoutMs) {
  Stop();
  std::lock_guard lock(mu);
  if (intervalMs >= 200) interval = std::chrono::milliseconds(intervalMs);
  if (timeoutMs >= 300) timeout = std::chrono::milliseconds(timeoutMs);
}

void Engine::addTarget(const Target& target) {
  bool wasRunning;
  {
    std::lock_guard lock(mu);
    wasRunning = running;
  }
  Stop();
  {
    std::lock_guard lock(mu);
    targets.push_back(target);
  }
  if (wasRunning) Start();
}

void Engine::removeTargets(const std::string& id) {
  bool wasRunning;
  {
    std::lock_guard lock(mu);
    wasRunning = running;
  }
  Stop();
  {
    std::lock_guard lock(mu);
    std::erase_if(targets, [&](const Target& target) { return target.ID == id; });
  }
  if (wasRunning) Start();
}
