#include "lab/route_engine.h"

#include "base/clock.h"
#include "base/round.h"
#include "demo/demo_tables.h"

#include <algorithm>
#include <optional>

namespace {

constexpr int positions = 30;
// The destination record is switched to TCP connects after this many failed rounds.
constexpr int failedRoundsBeforeTcp = 3;

// The last region with the code: later entries of a list win.
std::optional<Region> lastWithCode(const std::vector<Region>& regions, const std::string& code) {
  std::optional<Region> found;
  for (const Region& region : regions) {
    if (region.Code == code) found = region;
  }
  return found;
}

void markFailed(RouteRun& run, const std::string& text) {
  run.Error = text;
  run.Running = false;
}

}  // namespace

void writeJson(JsonOut& out, const RouteRun& run) {
  out.beginObject();
  out.key("game").value(run.Game);
  out.key("code").value(run.Code);
  out.key("name").value(run.Name);
  out.key("target").value(run.Target);
  out.key("running").value(run.Running);
  out.key("round").value(run.Round);
  out.key("rounds").value(run.Rounds);
  out.key("reached").value(run.Reached);
  if (!run.Error.empty()) out.key("error").value(run.Error);
  out.key("hops");
  if (run.Hops.empty()) {
    out.null();
  } else {
    out.beginArray();
    for (const Hop& hop : run.Hops) writeJson(out, hop);
    out.endArray();
  }
  out.key("final");
  writeJson(out, run.Final);
  out.key("via").value(run.Via);
  out.endObject();
}

RouteEngine::RouteEngine(Collaborators collaborators, RouteTiming timing)
    : with_(std::move(collaborators)), timing_(timing) {}

RouteEngine::~RouteEngine() {
  std::vector<std::unique_ptr<Task>> ending;
  {
    std::lock_guard lock(mu);
    closing_.request_stop();
    for (auto& task : tasks_) task->stop.request_stop();
    ending.swap(tasks_);
  }
  ending.clear();  // joins, without the lock the tasks still take
}

void RouteEngine::start(const std::string& game, const std::string& code, int64_t rounds) {
  stop();
  std::optional<std::vector<Region>> builtIn;
  for (Game& each : with_.games()) {
    if (each.ID == game) {
      builtIn = std::move(each.Regions);
      break;
    }
  }
  if (!builtIn) return;
  // Each source is read under its own engine's lock, never under ours.
  std::optional<Region> region = lastWithCode(*builtIn, code);
  if (!region && with_.gameRegions) region = lastWithCode(with_.gameRegions(game), code);
  if (!region && with_.stabRegions) region = lastWithCode(with_.stabRegions(game), code);

  auto fresh = std::make_shared<RouteRun>();
  fresh->Game = game;
  fresh->Code = code;
  fresh->Running = true;
  fresh->Rounds = rounds;
  if (region) fresh->Name = region->Name;

  std::vector<std::unique_ptr<Task>> finished;
  std::lock_guard lock(mu);
  auto task = std::make_unique<Task>();
  cancel.request_stop();  // a start that raced ours past stop() must not keep running
  cancel = task->stop;
  run = fresh;
  // Tasks of earlier traces that have ended are joined when this returns, after the lock.
  for (auto& old : tasks_) {
    if (*old->ended) finished.push_back(std::move(old));
  }
  std::erase(tasks_, nullptr);
  if (!region) {
    markFailed(*fresh, "unknown-server");
    return;
  }
  task->thread = std::jthread([this, source = task->stop, run = fresh, region = *region, ended = task->ended] {
    trace(source.get_token(), source, run, region);
    *ended = true;
  });
  tasks_.push_back(std::move(task));
}

void RouteEngine::stop() {
  std::lock_guard lock(mu);
  cancel.request_stop();
}

void RouteEngine::fail(RouteRun& failed, const std::string& text) {
  std::lock_guard lock(mu);
  markFailed(failed, text);
}

std::string RouteEngine::destination(std::stop_token token, const Region& region, std::string& error) {
  if (with_.demoMode) return demoAddress;
  if (isIpLiteral(region.Host)) return region.Host;
  const Resolution found = with_.resolver->lookup(region.Host, timing_.lookupLimit, token);
  error = found.error;
  return found.error.empty() ? preferIpv4(found.addresses) : std::string();
}

void RouteEngine::trace(std::stop_token token, std::stop_source cancelRun, const std::shared_ptr<RouteRun>& traced,
                        const Region& region) {
  std::string lookupError;
  const std::string target = destination(token, region, lookupError);
  if (target.empty()) {
    // A lookup cut short by a stop is no verdict on the name.
    if (token.stop_requested()) {
      std::lock_guard lock(mu);
      traced->Running = false;
    } else {
      fail(*traced, "dns");
    }
    cancelRun.request_stop();
    return;
  }
  if (!with_.demoMode && !with_.icmpSupported()) {
    fail(*traced, "no-icmp");
    cancelRun.request_stop();
    return;
  }
  {
    std::lock_guard lock(mu);
    traced->Target = target;
    traced->Hops.resize(positions);
    for (int j = 0; j < positions; ++j) traced->Hops[j].TTL = j + 1;
    traced->last = positions - 1;
    traced->Final = Hop{};
    traced->Final.Dest = true;
    traced->Via = "ICMP";
  }

  int fallbacks = 0;
  for (int64_t i = 1; i <= traced->Rounds && !token.stop_requested(); ++i) {
    int64_t last = 0;
    {
      std::lock_guard lock(mu);
      traced->Round = i;
      last = traced->last;
    }
    {
      std::vector<std::jthread> probes;
      probes.reserve(static_cast<size_t>(last) + 2);
      for (int64_t j = 0; j <= last; ++j) {
        probes.emplace_back([this, &traced, &target, j] { probeHop(*traced, static_cast<size_t>(j), target); });
      }
      probes.emplace_back([this, &traced, &region, &target, &fallbacks] {
        probeDestination(*traced, region, target, fallbacks);
      });
    }  // every probe of the round has ended here
    {
      std::lock_guard lock(mu);
      if (traced->Reached) traced->Hops.resize(static_cast<size_t>(traced->last) + 1);
      for (Hop& hop : traced->Hops) hopStats(hop);
      hopStats(traced->Final);
      traced->Final.IP = target;
      traced->Final.Private = false;
    }
    sleepFor(token, timing_.pause);
  }

  if (!with_.demoMode) nameHops(*traced);
  std::lock_guard lock(mu);
  traced->Running = false;
  cancelRun.request_stop();
}

void RouteEngine::probeHop(RouteRun& traced, size_t index, const std::string& target) {
  // The spread of the first probes is not cut short by a stop: the round ends as a whole.
  std::this_thread::sleep_for(timing_.hopGap * static_cast<int64_t>(index));
  int64_t ttl = 0;
  {
    std::lock_guard lock(mu);
    ttl = traced.Hops[index].TTL;
  }
  const HopResult answer = with_.demoMode ? with_.demoHop(static_cast<int>(ttl))
                                          : with_.icmpHop(target, static_cast<int>(ttl), timing_.probeTimeout);
  std::lock_guard lock(mu);
  Hop& hop = traced.Hops[index];
  ++hop.Sent;
  if (answer.from.empty() || answer.error == errTimeout) return;
  ++hop.Recv;
  ++hop.ips[answer.from];
  hop.samples.push_back(answer.ms);
  hop.Last = round1(answer.ms);
  if (answer.reached || answer.from == target) {
    hop.Dest = true;
    traced.Reached = true;
    traced.last = std::min(traced.last, ttl - 1);
  }
}

void RouteEngine::probeDestination(RouteRun& traced, const Region& region, const std::string& target,
                                   int& fallbacks) {
  std::string via;
  {
    std::lock_guard lock(mu);
    via = traced.Via;
  }
  PingResult probe;
  if (with_.demoMode) {
    probe = with_.demoPing(region);
    if (!probe.error) probe.ms += 60;
  } else if (via == "TCP") {
    probe = with_.tcpPing(target, region.Port, timing_.probeTimeout);
  } else {
    probe = with_.icmpPing(target, timing_.probeTimeout);
  }

  std::lock_guard lock(mu);
  Hop& final = traced.Final;
  // A destination that never answered an echo but has a port is tried by
  // TCP connects instead, its figures starting afresh.
  if (probe.error && via == "ICMP" && final.Recv == 0 && region.Port > 0) {
    if (++fallbacks == failedRoundsBeforeTcp) {
      traced.Via = "TCP";
      final.Sent = 0;
      final.samples.clear();
    }
    return;
  }
  ++final.Sent;
  if (probe.error) return;
  ++final.Recv;
  ++final.ips[target];
  final.samples.push_back(probe.ms);
  final.Last = round1(probe.ms);
}

void RouteEngine::nameHops(RouteRun& traced) {
  std::vector<Hop> hops;
  {
    std::lock_guard lock(mu);
    hops = traced.Hops;
  }
  std::vector<std::jthread> lookups;
  for (size_t index = 0; index < hops.size(); ++index) {
    const std::string& ip = hops[index].IP;
    if (ip.empty() || isPrivate(ip)) continue;
    lookups.emplace_back([this, &traced, index, ip] {
      const std::vector<std::string> names = with_.reverseLookup(ip, timing_.nameLimit, closing_.get_token());
      if (names.empty()) return;
      std::string name = names.front();
      if (!name.empty() && name.back() == '.') name.pop_back();
      std::lock_guard lock(mu);
      traced.Hops[index].Host = name;
    });
  }
}

JsonOut RouteEngine::state() {
  JsonOut out;
  std::lock_guard lock(mu);
  if (!run) {
    out.null();
    return out;
  }
  // A hop is about 200 bytes.
  out.reserve(512 + run->Hops.size() * 256);
  writeJson(out, *run);
  return out;
}
