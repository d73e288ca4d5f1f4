/*
 * Runs one trace at a time in the background and keeps the latest one for the state answer. A
 * start finds the region, publishes a fresh record and hands it to a task, which resolves the
 * address, probes in rounds, names the hops and then closes the record. Within a round each
 * position has its own thread and the destination has one more; all are joined before the figures
 * are worked out. The record is shared with state(), so its changing fields are touched under mu,
 * while network calls and the end hook run without it.
 */
#include "lab/route_engine.h"

#include "base/clock.h"
#include "base/round.h"
#include "lab/lab_run.h"
#include "net/resolver.h"

#include <algorithm>
#include <optional>
#include <thread>

namespace {

// Position j is probed with TTL j + 1, so the TTLs run from 1 to 30. RouteRun::last starts at the
// matching index, 29.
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
  if (run.Stopped) out.key("stopped").value(true);
  if (!run.Error.empty()) out.key("error").value(run.Error);
  out.key("hops");
  // An empty list is written as null, which tells "destination not known yet" apart from a list of
  // hops.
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

RouteEngine::RouteEngine(LabProbes probes, RunRegions runRegions, RouteTiming timing)
    : probes_(std::move(probes)), runRegions_(std::move(runRegions)), timing_(timing) {}

RouteEngine::~RouteEngine() {
  // Name lookups listen to this source and not to the run's own, so without it the destructor
  // could wait out their full time limit.
  closing_.request_stop();
  // tasks_ goes first and waits for the traces.
}

void RouteEngine::start(const std::string& game, const std::string& code, int64_t rounds) {
  stop();
  const std::optional<Game> builtIn = findGame(probes_, game);
  if (!builtIn) return;
  // Each source is read under its own engine's lock, never under ours.
  std::optional<Region> region = lastWithCode(builtIn->Regions, code);
  // The catalogue comes first, then the game test, then the stability test. An unset source is
  // skipped, because calling an empty std::function throws.
  if (!region && runRegions_.game) region = lastWithCode(runRegions_.game(game), code);
  if (!region && runRegions_.stab) region = lastWithCode(runRegions_.stab(game), code);

  auto fresh = std::make_shared<RouteRun>();
  fresh->Game = game;
  fresh->Code = code;
  fresh->Started = probes_.unixSeconds();
  fresh->Running = true;
  fresh->Rounds = rounds;
  if (region) fresh->Name = region->Name;

  // The record is published and its task started under one hold of the lock. The lock moves into
  // tasks_.start, so nothing guarded may be touched after that call. The task shares ownership of
  // the record, which therefore outlives its replacement by a later start.
  std::unique_lock lock(mu);
  run = fresh;
  if (region) {
    tasks_.start(std::move(lock), [this, fresh, region = *region](std::stop_source stopRun) {
      trace(stopRun, *fresh, region);
    });
    return;
  }
  tasks_.stop();
  // The failed run stays in place, so state() shows its error. The hook gets a copy after the
  // unlock; called under the lock, it would deadlock if it asked for the state, as mu is not
  // recursive.
  const RouteRun final = end(*fresh, "unknown-server");
  lock.unlock();
  if (runEnded_) runEnded_(final);
}

void RouteEngine::stop() {
  std::lock_guard lock(mu);
  tasks_.stop();
}

// The caller holds mu. Round is the last round begun, so with 30 rounds a stop during round 12
// gives Stopped, while one during round 30 does not, since that round still completes. A run with
// an error is never marked as stopped.
RouteRun RouteEngine::end(RouteRun& ended, const std::string& error) {
  if (!error.empty()) ended.Error = error;
  ended.Running = false;
  ended.Stopped = ended.Error.empty() && ended.Round < ended.Rounds;
  return ended;
}

void RouteEngine::trace(std::stop_source stopRun, RouteRun& traced, const Region& region) {
  const std::string error = follow(stopRun.get_token(), traced, region);
  RouteRun final;
  {
    std::lock_guard lock(mu);
    final = end(traced, error);
    // Done in the same locked section that clears Running, so whoever holds the lock and sees the
    // trace ended also finds its token stopped.
    stopRun.request_stop();
  }
  if (runEnded_) runEnded_(final);
}

// Returns an empty string both for a full trace and for a stopped one; end() tells them apart by
// the round count.
std::string RouteEngine::follow(std::stop_token token, RouteRun& traced, const Region& region) {
  const std::string target = probes_.address(region.Host, timing_.lookupLimit, token);
  if (target.empty()) {
    // A lookup cut short by a stop is no verdict on the name.
    return token.stop_requested() ? "" : "dns";
  }
  if (probes_.lacksEcho()) return "no-icmp";
  // Hops are traced with IPv4 echoes only.
  if (!isIpv4Literal(target)) return "no-ipv4";
  {
    std::lock_guard lock(mu);
    traced.Target = target;
    traced.Hops.resize(positions);
    for (int j = 0; j < positions; ++j) traced.Hops[j].TTL = j + 1;
    traced.last = positions - 1;
    traced.Final = Hop{};
    traced.Final.Dest = true;
    traced.method = ProbeMethod::icmp;
    traced.Via = probeWord(traced.method);
  }

  int fallbacks = 0;
  for (int64_t i = 1; i <= traced.Rounds && !token.stop_requested(); ++i) {
    // Taken once per round: a hop that reaches the destination lowers traced.last while the round
    // is going on, and that takes effect in the next round.
    int64_t last = 0;
    {
      std::lock_guard lock(mu);
      traced.Round = i;
      last = traced.last;
    }
    {
      // The threads hold references to locals of this function, and the vector's destructor joins
      // them at the closing brace. It takes last + 1 hops and the destination, so 31 threads in
      // the first round.
      std::vector<std::jthread> probes;
      probes.reserve(static_cast<size_t>(last) + 2);
      for (int64_t j = 0; j <= last; ++j) {
        probes.emplace_back([this, &traced, &target, j] { probeHop(traced, static_cast<size_t>(j), target); });
      }
      probes.emplace_back([this, &traced, &region, &target, &fallbacks] {
        probeDestination(traced, region, target, fallbacks);
      });
    }  // every probe of the round has ended here
    {
      std::lock_guard lock(mu);
      // Cutting the list is only possible between rounds, because probeHop indexes into it. If the
      // destination answers at TTL 12, last is 11 and 12 hops remain.
      if (traced.Reached) traced.Hops.resize(static_cast<size_t>(traced.last) + 1);
      for (Hop& hop : traced.Hops) hopStats(hop);
      hopStats(traced.Final);
      // Set after hopStats so that these values stand: the address is known beforehand and does
      // not depend on an answer.
      traced.Final.IP = target;
      traced.Final.Private = false;
    }
    sleepFor(token, timing_.pause);
  }

  // Runs before the trace is closed, so Running stays true until the lookups end and the reported
  // state includes the names.
  if (probes_.can.nameLookups) nameHops(traced);
  return "";
}

void RouteEngine::probeHop(RouteRun& traced, size_t index, const std::string& target) {
  // The spread of the first probes is not cut short by a stop: the round ends as a whole.
  std::this_thread::sleep_for(timing_.hopGap * static_cast<int64_t>(index));
  int64_t ttl = 0;
  {
    std::lock_guard lock(mu);
    ttl = traced.Hops[index].TTL;
  }
  const HopResult answer = probes_.hop(target, static_cast<int>(ttl), timing_.probeTimeout);
  if (ownFailure(answer.error)) return;  // this program's shortage, not the path's
  std::lock_guard lock(mu);
  Hop& hop = traced.Hops[index];
  ++hop.Sent;
  // Such a probe counts as sent but not received. An error other than a timeout still counts as an
  // answer when it comes with a sender's address.
  if (answer.from.empty() || answer.error == errTimeout) return;
  ++hop.Recv;
  ++hop.ips[answer.from];
  hop.samples.push_back(answer.ms);
  hop.Last = round1(answer.ms);
  if (answer.reached || answer.from == target) {
    hop.Dest = true;
    traced.Reached = true;
    // Positions beyond the destination reach it too, in any order, so the smallest index wins:
    // answers at TTL 14 and 12 leave 11.
    traced.last = std::min(traced.last, ttl - 1);
  }
}

void RouteEngine::probeDestination(RouteRun& traced, const Region& region, const std::string& target,
                                   int& fallbacks) {
  ProbeMethod method = ProbeMethod::icmp;
  {
    std::lock_guard lock(mu);
    method = traced.method;
  }
  const PingResult probe = probes_.ping(region, target, method, timing_.probeTimeout);
  if (ownFailure(probe.error)) return;

  std::lock_guard lock(mu);
  Hop& final = traced.Final;
  // A destination that never answered an echo but has a port is tried by
  // TCP connects instead, its figures starting afresh.
  if (probe.error && method == ProbeMethod::icmp && final.Recv == 0 && region.Port > 0) {
    if (++fallbacks == failedRoundsBeforeTcp) {
      traced.method = ProbeMethod::tcp;
      traced.Via = probeWord(traced.method);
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
  // One thread per public hop, joined when this vector goes out of scope. The indexes stay valid
  // because Hops is no longer resized once the rounds are over.
  std::vector<std::jthread> lookups;
  for (size_t index = 0; index < hops.size(); ++index) {
    const std::string& ip = hops[index].IP;
    if (ip.empty() || isPrivate(ip)) continue;
    lookups.emplace_back([this, &traced, index, ip] {
      const std::vector<std::string> names = probes_.reverseLookup(ip, timing_.nameLimit, closing_.get_token());
      if (names.empty()) return;
      std::string name = names.front();
      // Reverse lookups can return fully qualified names that end in a dot.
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
