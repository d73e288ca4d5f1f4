#include "monitor/monitor_engine.h"

#include "base/round.h"
#include "monitor/monitor_stats.h"
#include "net/probe_error.h"

#include <optional>

namespace {

// Intervals and time limits have no upper limit on the API; waits are capped
// so that clock arithmetic cannot overflow.
constexpr std::chrono::milliseconds longestWait = std::chrono::hours(24);

// The lower bound keeps the period above zero, since probed() divides by it: 0 becomes 1 ms, and
// two days become 24 hours.
std::chrono::milliseconds capped(int64_t ms) {
  return std::clamp(std::chrono::milliseconds(ms), std::chrono::milliseconds(1), longestWait);
}

}  // namespace

MonitorEngine::MonitorEngine(std::vector<Target> initial, Resolver& resolver, Options options)
    : resolver_(resolver), options_(options), targets(std::move(initial)) {}

MonitorEngine::~MonitorEngine() {
  std::vector<std::unique_ptr<Run>> ending;
  {
    std::lock_guard lock(mu);
    for (auto& run : runs_) run->stop.request_stop();
    ending.swap(runs_);
  }
  // The lookup threads are joined here, without the lock they may need, and
  // before the reactor they hand over to goes away.
  ending.clear();
}

// The lock is held throughout, so a lookup that finishes early waits in resolve() before filing.
// Dropping a run joins its threads, which is why only runs without live lookups go: a live one
// could be waiting for this very lock.
void MonitorEngine::start() {
  std::lock_guard lock(mu);
  if (running) return;
  reset();
  // Earlier runs were cancelled; forget those whose lookup threads have ended.
  std::erase_if(runs_, [](const std::unique_ptr<Run>& run) { return run->liveLookups == 0; });
  auto run = std::make_unique<Run>();
  running = true;
  fineTimer_.emplace();
  startAt = SteadyClock::now();
  const std::stop_token token = run->stop.get_token();
  for (const Target& target : targets) {
    if (isIpLiteral(target.Host)) {
      stats[target.ID].IP = target.Host;
      reactor_.at(startAt, [this, token, target] { beginProbing(token, target, target.Host); });
      continue;
    }
    // Counted before the thread exists, so that its decrement cannot come first. The pointer to
    // the counter stays valid because the Run itself never moves, only its unique_ptr.
    ++run->liveLookups;
    run->lookups.emplace_back([this, token, target, live = &run->liveLookups] {
      const std::string address = resolve(token, target);
      if (!address.empty()) {
        reactor_.at(SteadyClock::now(), [this, token, target, address] { beginProbing(token, target, address); });
      }
      --*live;  // the thread's last touch of the engine
    });
  }
  runs_.push_back(std::move(run));
}

void MonitorEngine::stop() {
  std::lock_guard lock(mu);
  if (!runs_.empty()) runs_.back()->stop.request_stop();
  running = false;
  fineTimer_.reset();
}

// The caller holds the lock. Targets that share an ID share one Stat, so their outcomes are
// counted together.
void MonitorEngine::reset() {
  stats.clear();
  for (const Target& target : targets) stats[target.ID] = freshStat(target);
}

std::string MonitorEngine::resolve(std::stop_token token, const Target& target) {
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
    // The live counters leave a failed lookup out; the hook is where it is kept.
    if (lookupFailed_) lookupFailed_(target);
    if (!sleepFor(token, options_.lookupRetry)) return {};
  }
}

void MonitorEngine::beginProbing(std::stop_token token, const Target& target, const std::string& address) {
  if (token.stop_requested()) return;
  auto schedule = std::make_shared<Schedule>();
  schedule->target = target;
  schedule->address = address;
  schedule->token = token;
  // The period is fixed here for the whole run, whereas probe() reads the timeout anew for each
  // attempt.
  schedule->period = capped(intervalMs);
  schedule->timerStart = SteadyClock::now();
  probe(std::move(schedule));
}

void MonitorEngine::probe(std::shared_ptr<Schedule> schedule) {
  if (schedule->token.stop_requested()) return;
  const std::string& address = schedule->address;
  const int port = schedule->target.Port;
  reactor_.connect(address, port, capped(timeoutMs),
                   [this, schedule](const ConnectOutcome& outcome, double ms) { probed(schedule, outcome, ms); });
}

void MonitorEngine::probed(std::shared_ptr<Schedule> schedule, const ConnectOutcome& outcome, double ms) {
  // An attempt this program could not make (no descriptor, no memory) tells
  // nothing about the target: it is neither counted nor kept.
  const bool own = !outcome.connected && !outcome.timedOut && ownFailure(ProbeError::os(outcome.osError, outcome.error));
  if (!own) {
    // A stop does not discard an attempt in flight: its outcome is still filed.
    std::lock_guard lock(mu);
    auto it = stats.find(schedule->target.ID);
    if (it != stats.end()) {
      const ProbeOutcome kind = outcome.connected ? ProbeOutcome::connected
                                : outcome.timedOut ? ProbeOutcome::timedOut
                                                   : ProbeOutcome::failed;
      recordProbe(it->second, kind, ms);
    }
  }
  if (probed_ && !own) probed_(schedule->target, outcome, ms);
  if (schedule->token.stop_requested()) return;
  const int64_t latestTick = (SteadyClock::now() - schedule->timerStart) / schedule->period;
  if (latestTick > schedule->consumedTick) {
    schedule->consumedTick = latestTick;  // overran: go at once, drop the other missed ticks
    probe(std::move(schedule));
    return;
  }
  ++schedule->consumedTick;
  const auto next = schedule->timerStart + schedule->consumedTick * schedule->period;
  reactor_.at(next, [this, schedule] { probe(schedule); });
}

JsonOut MonitorEngine::state() {
  // Copy the figures under the lock (not the sample windows), write them after.
  std::vector<std::pair<Target, std::optional<StatFigures>>> entries;
  int64_t elapsed = 0;
  bool isRunning;
  {
    std::lock_guard lock(mu);
    entries.reserve(targets.size());
    for (const Target& target : targets) {
      auto it = stats.find(target.ID);
      // A target has no figures until a start() has covered it, as when it was added while
      // stopped.
      entries.emplace_back(target, it != stats.end() ? std::optional<StatFigures>(it->second) : std::nullopt);
    }
    isRunning = running;
    if (running) elapsed = std::chrono::duration_cast<std::chrono::seconds>(SteadyClock::now() - startAt).count();
  }
  JsonOut out;
  out.reserve(256 + entries.size() * 1024);  // a full history is about 700 bytes
  out.beginObject();
  out.key("elapsed").value(elapsed);
  out.key("interval").value(intervalMs.load());
  out.key("running").value(isRunning);
  out.key("stats").beginArray();
  for (const auto& [target, figures] : entries) writeStatJson(out, target, figures ? &*figures : nullptr);
  out.endArray();
  out.key("timeout").value(timeoutMs.load());
  out.endObject();
  return out;
}

void MonitorEngine::configure(int64_t interval, int64_t timeout) {
  stop();
  if (interval >= 200) intervalMs = interval;
  if (timeout >= 300) timeoutMs = timeout;
}

bool MonitorEngine::addTarget(const Target& target) {
  bool wasRunning;
  {
    std::lock_guard lock(mu);
    if (targets.size() >= maxTargets) return false;
    wasRunning = running;
  }
  stop();
  bool added = false;
  {
    std::lock_guard lock(mu);
    if (targets.size() < maxTargets) {
      targets.push_back(target);
      added = true;
    }
  }
  if (wasRunning) start();
  return added;
}

void MonitorEngine::removeTargets(const std::string& id) {
  bool wasRunning;
  {
    std::lock_guard lock(mu);
    wasRunning = running;
  }
  stop();
  {
    std::lock_guard lock(mu);
    // Every target with this ID goes. An unknown ID removes nothing, yet a running monitor still
    // restarts with fresh figures.
    std::erase_if(targets, [&](const Target& target) { return target.ID == id; });
  }
  if (wasRunning) start();
}
