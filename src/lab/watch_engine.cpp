/*
 * Watches the line to one game region for hours and records incidents with the place they are
 * attributed to. start() creates a run and a task; runWatch() picks the region, prepare() finds
 * the hosts to probe, and watchLine() runs one probing thread per series. Those threads file their
 * outcomes into 2-second buckets, which review() feeds to the incident rules on each tick. The run
 * and the alerts are shared under mu, while probes, lookups, the sound and the record hook run
 * outside it. Buckets are indexed by the time since the order's origin, so the same index means
 * the same period in every series.
 */
#include "lab/watch_engine.h"

#include "base/round.h"
#include "lab/lab_run.h"
#include "lab/pre_engine.h"
#include "lab/stab_score.h"

#include <algorithm>
#include <map>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr size_t liveBuckets = 300;  // 10 minutes
constexpr size_t recordMerge = 5;    // 10-second buckets in the record
constexpr int traceHops = 8;
// The same span that median() looks at, so dropping older samples changes no spike decision while
// keeping the list short over a watch of hours.
constexpr size_t spikeWindow = 200;
// A pause this much longer than a probe's own time is the machine asleep or held up.
constexpr auto gapSlack = 2s;

// Wall-clock start of a bucket: index 30 lies 60 s after Started. This fits only because Started
// and the origin of the indexes are taken together in start().
int64_t bucketUnix(const WatchRun& run, size_t index) {
  return run.Started + static_cast<int64_t>(index) * timelineBucket.count();
}

WatchLine& line(WatchRun& run, WatchSeries series) { return run.Series[static_cast<size_t>(series)]; }

// Stands for a router or a reference host where the probes take a region.
Region probedHost(const std::string& host, int port, const char* method) {
  Region region;
  region.Code = host;
  region.Name = host;
  region.Host = host;
  region.Port = port;
  region.Method = method;
  region.Kind = "host";
  return region;
}

// The series in a word as the page shows it: why it is not probed, "silent"
// for a router that never answered, "failing" when the last 10 s lost
// probes, else "ok".
std::string lineWord(const WatchLine& line) {
  if (line.State != "probing") return line.State;
  // Three probes without any answer are needed for "silent"; before that the series is still
  // "starting".
  const size_t n = line.Buckets.size();
  const SeriesFigures recent = figuresOf(line.Buckets, n > 5 ? n - 5 : 0, n);
  if (!line.Answered) return recent.Sent >= 3 ? "silent" : "starting";
  return recent.Lost > 0 ? "failing" : "ok";
}

void writeBuckets(JsonOut& out, const std::vector<WatchBucket>& buckets, size_t from) {
  out.beginArray();
  for (size_t i = from; i < buckets.size(); ++i) {
    const WatchBucket& bucket = buckets[i];
    out.beginObject();
    out.key("n").value(bucket.N);
    out.key("l").value(bucket.Lost);
    out.key("a").value(round1(bucket.average()));
    out.key("m").value(round1(bucket.Max));
    out.key("s").value(bucket.Spk);
    out.key("d").value(bucket.Drops);
    out.endObject();
  }
  out.endArray();
}

}  // namespace

// Rounds the count up so a partial group at the end keeps its place: 11 buckets give 3. Counts and
// Sum are added, but Max and OutMs keep the largest value, since a sum of maxima would be a figure
// that was not measured.
std::vector<WatchBucket> tenSecondBuckets(const std::vector<WatchBucket>& buckets) {
  std::vector<WatchBucket> merged((buckets.size() + recordMerge - 1) / recordMerge);
  for (size_t i = 0; i < buckets.size(); ++i) {
    WatchBucket& into = merged[i / recordMerge];
    const WatchBucket& from = buckets[i];
    into.N += from.N;
    into.Lost += from.Lost;
    into.Sum += from.Sum;
    into.Max = std::max(into.Max, from.Max);
    into.Spk += from.Spk;
    into.Drops += from.Drops;
    into.OutMs = std::max(into.OutMs, from.OutMs);
  }
  return merged;
}

namespace {

// The run with each series' last 10 minutes, or with all of it merged into 10-second buckets.
void writeRun(JsonOut& out, const WatchRun& run, bool whole) {
  out.beginObject();
  out.key("running").value(run.Running);
  out.key("game").value(run.Game);
  out.key("region").value(run.Region);
  out.key("started").value(run.Started);
  out.key("hours").value(run.Hours);
  out.key("elapsed").value(run.Elapsed);
  out.key("sound").value(run.Sound);
  out.key("notify").value(run.Notify);
  if (!run.Error.empty()) out.key("error").value(run.Error);
  if (run.Stopped) out.key("stopped").value(true);
  out.key("series").beginArray();
  for (const WatchLine& series : run.Series) {
    out.beginObject();
    out.key("name").value(seriesWord(series.Kind));
    out.key("host").value(series.Host);
    out.key("ip").value(series.IP);
    out.key("via").value(series.Via);
    out.key("state").value(lineWord(series));
    const size_t n = series.Buckets.size();
    if (whole) {
      out.key("tens");
      writeBuckets(out, tenSecondBuckets(series.Buckets), 0);
    } else {
      out.key("buckets");
      writeBuckets(out, series.Buckets, n > liveBuckets ? n - liveBuckets : 0);
      // Bucket 0 of the list above, counted from the watch's start.
      out.key("first").value(static_cast<int64_t>(n > liveBuckets ? n - liveBuckets : 0));
    }
    out.endObject();
  }
  out.endArray();

  std::map<std::string, int64_t> places;
  int64_t seconds = 0;
  out.key("incidents").beginArray();
  for (const WatchIncident& incident : run.Incidents) {
    ++places[incident.Where];
    // End is 0 while an incident is open; it then counts up to the run's latest Elapsed.
    seconds += (incident.End > 0 ? incident.End : run.Started + run.Elapsed) - incident.Start;
    out.beginObject();
    out.key("start").value(incident.Start);
    out.key("end").value(incident.End);
    out.key("where").value(incident.Where);
    out.key("alert").value(incident.Alert);
    out.key("figures").beginObject();
    for (size_t i = 0; i < watchSeriesCount; ++i) {
      out.key(seriesWord(static_cast<WatchSeries>(i)));
      writeJson(out, incident.Figures[i]);
    }
    out.endObject();
    out.endObject();
  }
  out.endArray();
  out.key("summary").beginObject();
  out.key("incidents").value(static_cast<int64_t>(run.Incidents.size()));
  out.key("seconds").value(seconds);
  out.key("where").beginObject();
  for (const auto& [where, count] : places) out.key(where).value(count);
  out.endObject();
  out.endObject();
  out.endObject();
}

}  // namespace

void writeJson(JsonOut& out, const WatchRun& run) { writeRun(out, run, false); }

void writeRecordJson(JsonOut& out, const WatchRun& run) { writeRun(out, run, true); }

WatchEngine::WatchEngine(LabProbes probes, ValveSource valveRegions, WatchSettings settings)
    : probes_(std::move(probes)), valveRegions_(std::move(valveRegions)), settings_(std::move(settings)) {}

// closing_ is set under the lock so that a wait() between its check and its sleep can't miss the
// wake-up.
WatchEngine::~WatchEngine() {
  std::lock_guard lock(mu);
  closing_ = true;
  alerted_.notify_all();
}

void WatchEngine::start(const std::string& game, const std::string& region, int64_t hours, bool sound, bool notify) {
  // Comes before the game is looked up, so a start for an unknown game still ends the running
  // watch.
  stop();
  std::optional<Game> known = findGame(probes_, game);
  if (!known) return;
  Order order;
  order.game = std::move(*known);
  order.code = region;
  // Taken before the region and hosts are known, so preparation uses up part of the hours and the
  // buckets of that time stay empty.
  order.origin = probes_.now();
  order.deadline = order.origin + std::chrono::hours(hours);
  order.run = std::make_shared<WatchRun>();
  WatchRun& run = *order.run;
  run.Game = game;
  run.Region = region;
  run.Started = probes_.unixSeconds();
  run.Hours = hours;
  run.Sound = sound;
  run.Notify = notify;
  for (size_t i = 0; i < watchSeriesCount; ++i) run.Series[i].Kind = static_cast<WatchSeries>(i);

  std::unique_lock lock(mu);
  // The order and run_ share this run. A later start replaces run_, while the earlier task still
  // holds its own run and closes that one.
  run_ = order.run;
  alerts_.clear();
  tasks_.start(std::move(lock), [this, order = std::move(order)](std::stop_source stopRun) { runWatch(stopRun, order); });
}

void WatchEngine::stop() {
  std::lock_guard lock(mu);
  tasks_.stop();
}

// after is the number of the last alert the caller has. Alerts are numbered from 1, so
// alerts_[after] is the next one: with three stored, after = 2 returns number 3 at once. A
// negative after matches none and waits out the limit, unless the engine closes. start() clears
// the list, so numbering begins again with each watch.
std::optional<WatchEngine::Alert> WatchEngine::wait(int64_t after) {
  std::unique_lock lock(mu);
  const auto arrived = [&] { return closing_ || (after >= 0 && static_cast<int64_t>(alerts_.size()) > after); };
  alerted_.wait_for(lock, settings_.timing.waitLimit, arrived);
  if (closing_ || !arrived()) return std::nullopt;
  return alerts_[static_cast<size_t>(after)];
}

JsonOut WatchEngine::state() {
  JsonOut out;
  std::lock_guard lock(mu);
  if (!run_) {
    out.null();
    return out;
  }
  // A rough size for the answer, reserved ahead so that the text grows less often while the
  // probing threads wait for the lock.
  out.reserve(4096 + watchSeriesCount * liveBuckets * 48 + run_->Incidents.size() * 1024);
  writeJson(out, *run_);
  return out;
}

// Whatever fails on the way, control reaches the closing block, so a run can't be left marked as
// running and the record hook gets its final state.
void WatchEngine::runWatch(std::stop_source stopRun, const Order& order) {
  const std::stop_token token = stopRun.get_token();
  WatchRun& run = *order.run;
  const RegionList list = gameRegions(order.game, valveRegions_, token);
  // A code that is not in the game's list falls back to the best region from the settings;
  // prepare() then writes the code really used into the run.
  const bool named = std::any_of(list.regions.begin(), list.regions.end(),
                                 [&](const Region& region) { return region.Code == order.code; });
  const std::string code = named ? order.code : settings_.bestRegion(order.game.ID);
  const std::vector<Region> regions = filterRegions(list.regions, {code});
  std::optional<Prepared> prepared;
  if (!list.error.empty() || regions.empty()) {
    std::lock_guard lock(mu);
    run.Error = list.error.empty() ? "unknown-server" : list.error;
  } else {
    prepared = prepare(token, order, regions.front());
  }
  if (prepared) watchLine(stopRun, order, *prepared);

  WatchRun final;
  {
    std::lock_guard lock(mu);
    run.Running = false;
    // watchLine() requests the stop itself when time runs out, so the token alone doesn't tell the
    // two endings apart. Only a stop before the deadline counts as stopped.
    run.Stopped = token.stop_requested() && probes_.now() < order.deadline;
    // The system clock can be set back during a watch, hence the floor of 0; the End below is held
    // at Start or later for the same reason.
    run.Elapsed = std::max<int64_t>(0, probes_.unixSeconds() - run.Started);
    // An incident that lasts to the end ends with the watch.
    for (WatchIncident& incident : run.Incidents) {
      if (incident.End == 0) incident.End = std::max(incident.Start, run.Started + run.Elapsed);
    }
    stopRun.request_stop();
    // Copied under the lock so the hook can take its time outside it.
    final = run;
  }
  if (record_) record_(final);
}

// Returns nothing when the watch can't go on: the region needs ICMP and there is none, its name
// has no address, or a stop came in. In the first two cases the reason is left in the run.
std::optional<WatchEngine::Prepared> WatchEngine::prepare(std::stop_token token, const Order& order,
                                                          const Region& region) {
  WatchRun& run = *order.run;
  {
    std::lock_guard lock(mu);
    run.Region = region.Code;
    line(run, WatchSeries::game).Host = region.Host;
  }
  if (region.Port < 1 && probes_.lacksEcho()) {
    std::lock_guard lock(mu);
    run.Error = "no-icmp";
    line(run, WatchSeries::game).State = "no-icmp";
    return std::nullopt;
  }
  Prepared prepared{region, probes_.address(region.Host, settings_.timing.lookupLimit, token), ProbeMethod::icmp, {}};
  if (prepared.ip.empty()) {
    std::lock_guard lock(mu);
    // A stop also cuts the lookup short and leaves no address; that must not be reported as a name
    // failure.
    if (!token.stop_requested()) {
      run.Error = "dns";
      line(run, WatchSeries::game).State = "dns";
    }
    return std::nullopt;
  }
  prepared.method = chooseProbeMethod(probes_, region, prepared.ip, settings_.timing.probeTimeout);
  {
    std::lock_guard lock(mu);
    WatchLine& game = line(run, WatchSeries::game);
    game.IP = prepared.ip;
    game.Via = probeWord(prepared.method);
    game.State = "probing";
  }
  // The routers, the references and the beacon are found side by side.
  {
    // The threads use run and prepared by reference, so they have to end inside this block; the
    // jthreads join at its closing brace. The beacon is opened on the current thread and writes
    // only prepared.beacon, while the trace reads prepared.ip.
    std::jthread routers([&] { traceRouters(token, run, prepared.ip); });
    std::jthread ir([&] { pickReference(token, run, WatchSeries::ir, "ir"); });
    std::jthread intl([&] { pickReference(token, run, WatchSeries::intl, "intl"); });
    openBeacon(token, run, prepared);
  }
  if (token.stop_requested()) return std::nullopt;
  return prepared;
}

void WatchEngine::openBeacon(std::stop_token token, WatchRun& run, Prepared& prepared) {
  const Region& region = prepared.region;
  const std::string host = hasBeacon(region) ? beaconHost(settings_.endpoints, region.Code) : "";
  if (!host.empty()) {
    const BeaconTarget target{host, settings_.endpoints.beaconPort, settings_.timing.probeTimeout,
                              settings_.timing.probeTimeout / 10};
    // Opened before the lock is taken, as the lookup may last up to its limit.
    prepared.beacon = probes_.openBeacon(target, region, settings_.timing.lookupLimit, token).beacon;
  }
  std::lock_guard lock(mu);
  WatchLine& beacon = line(run, WatchSeries::beacon);
  beacon.Host = host;
  beacon.Via = "UDP";
  // "absent" means the region has no beacon host, "dns" that there is one but opening it gave no
  // beacon.
  beacon.State = host.empty() ? "absent" : prepared.beacon ? "probing" : "dns";
}

void WatchEngine::traceRouters(std::stop_token token, WatchRun& run, const std::string& ip) {
  std::vector<HopResult> hops(traceHops);
  if (!probes_.lacksEcho()) {
    std::vector<std::jthread> probing;
    for (int ttl = 1; ttl <= traceHops; ++ttl) {
      // Each thread writes only its own element of hops, which has its full size beforehand, so no
      // lock is needed. The vector of threads joins them before the results are read.
      probing.emplace_back([&, ttl] {
        // Two tries: one lost answer is no silent router.
        for (int attempt = 0; attempt < 2 && hops[ttl - 1].from.empty() && !token.stop_requested(); ++attempt) {
          hops[ttl - 1] = probes_.hop(ip, ttl, settings_.timing.probeTimeout);
        }
      });
    }
  }
  // A target that answers at the first hop is no gateway.
  std::string gateway = hops[0].reached ? "" : hops[0].from;
  std::string access;
  // Takes the first answering router outside the own network and looks no further than the target.
  // If hops 1 and 2 are inside, hop 3 is silent and hop 4 is outside, access becomes hop 4.
  for (size_t i = 1; i < hops.size() && !hops[i - 1].reached && access.empty(); ++i) {
    if (!hops[i].reached && !hops[i].from.empty() && !settings_.ownNetwork(hops[i].from)) access = hops[i].from;
  }
  // A first hop outside the own network is the provider's router itself.
  if (!gateway.empty() && !settings_.ownNetwork(gateway)) access.clear();

  std::lock_guard lock(mu);
  const std::pair<WatchSeries, std::string> routers[] = {{WatchSeries::gateway, gateway}, {WatchSeries::access, access}};
  for (const auto& [series, address] : routers) {
    WatchLine& router = line(run, series);
    router.Host = address;
    router.IP = address;
    router.Via = "ICMP";
    if (probes_.lacksEcho()) {
      router.State = "no-icmp";
    } else {
      // Without an answer to the trace there is no address to watch.
      router.State = address.empty() ? (series == WatchSeries::gateway ? "silent" : "absent") : "probing";
    }
  }
}

// Tries the group's candidates at once but takes the first in settings order that answered, not
// the fastest, so the choice doesn't depend on small differences in time. With none answering, the
// series stays "down" and is not probed.
void WatchEngine::pickReference(std::stop_token token, WatchRun& run, WatchSeries series, const std::string& group) {
  std::vector<WatchReference> candidates;
  for (const WatchReference& target : settings_.references) {
    if (target.Group == group) candidates.push_back(target);
  }
  std::vector<std::string> answered(candidates.size());
  {
    std::vector<std::jthread> trying;
    for (size_t i = 0; i < candidates.size(); ++i) {
      trying.emplace_back([&, i] {
        const WatchReference& target = candidates[i];
        const std::string ip = probes_.address(target.Host, settings_.timing.lookupLimit, token);
        if (ip.empty()) return;
        const Region host = probedHost(target.Host, target.Port, "tcp");
        if (!probes_.ping(host, ip, ProbeMethod::tcp, settings_.timing.probeTimeout).error) answered[i] = ip;
      });
    }
  }
  std::lock_guard lock(mu);
  WatchLine& reference = line(run, series);
  reference.Via = "TCP";
  reference.State = "down";
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (answered[i].empty()) continue;
    reference.Host = candidates[i].Host;
    reference.IP = answered[i];
    reference.Port = candidates[i].Port;
    reference.State = "probing";
    // The ping above was an answer, so the series counts in incidents from the start, even if its
    // later probes are all lost.
    reference.Answered = true;
    return;
  }
}

void WatchEngine::watchLine(std::stop_source stopRun, const Order& order, const Prepared& prepared) {
  const std::stop_token token = stopRun.get_token();
  WatchRun& run = *order.run;
  const WatchTiming& timing = settings_.timing;
  std::vector<std::pair<WatchSeries, Region>> hosts;  // before the loops that probe them
  std::vector<std::jthread> loops;
  const auto loop = [&](WatchSeries series, std::chrono::milliseconds gap, std::function<PingResult()> probe) {
    loops.emplace_back([this, token, &order, series, gap, probe = std::move(probe)] {
      probeLoop(token, order, series, gap, probe);
    });
  };
  // The probes hold references to prepared and timing, which outlive the loops because the threads
  // are joined before this function returns.
  loop(WatchSeries::game, timing.gameGap, [&] {
    return probes_.stabPing(prepared.region, prepared.ip, prepared.method, timing.probeTimeout);
  });
  if (prepared.beacon) loop(WatchSeries::beacon, timing.beaconGap, [&] { return prepared.beacon->probe(); });
  {
    // The list is completed before any loop over it starts: the loops keep references to its
    // elements, and a later emplace_back could move them.
    std::lock_guard lock(mu);
    for (WatchSeries series : {WatchSeries::gateway, WatchSeries::access, WatchSeries::ir, WatchSeries::intl}) {
      const WatchLine& probed = line(run, series);
      if (probed.State != "probing") continue;
      const bool router = series == WatchSeries::gateway || series == WatchSeries::access;
      // Built from the address found earlier, not the name, so host.Host can be passed to ping()
      // as the address below.
      hosts.emplace_back(series, probedHost(probed.IP, probed.Port, router ? "icmp" : "tcp"));
    }
  }
  for (const auto& [series, host] : hosts) {
    const ProbeMethod method = probeMethod(host.Method);
    loop(series, timing.lineGap, [this, &host, method, &timing] {
      return probes_.ping(host, host.Host, method, timing.probeTimeout);
    });
  }

  IncidentRules rules(order.game.Thr[2]);
  // The number of buckets already given to the rules, kept here from tick to tick and advanced by
  // review().
  size_t fed = 0;
  auto lastRecord = probes_.now();
  while (sleepFor(token, timing.tick)) {
    const auto now = probes_.now();
    if (now >= order.deadline) break;
    bool alert = false;
    std::optional<WatchRun> progress;
    {
      std::lock_guard lock(mu);
      alert = review(run, order, rules, fed, now);
      run.Elapsed = std::max<int64_t>(0, probes_.unixSeconds() - run.Started);
      if (now - lastRecord >= timing.progress) {
        lastRecord = now;
        // A copy made under the lock, so that storing the record doesn't hold up the probing
        // threads.
        progress = run;
      }
    }
    if (alert) settings_.sound();
    if (progress && record_) record_(*progress);
  }
  // At the deadline nothing else has stopped the token yet. The loops watch this token and not
  // their jthread's own, so without the request the join at the end of this function would not
  // return.
  stopRun.request_stop();
}

// The gap runs from start to start: a probe that took 80 ms of a 500 ms gap is followed by 420 ms
// of sleep, and one slower than the gap by the next probe at once. The probe itself runs without
// the lock, since it may last its whole timeout.
void WatchEngine::probeLoop(std::stop_token token, const Order& order, WatchSeries series,
                            std::chrono::milliseconds gap, const std::function<PingResult()>& probe) {
  WatchLine& probed = line(*order.run, series);
  while (!token.stop_requested()) {
    const auto t0 = probes_.now();
    const PingResult result = probe();
    const auto spent = probes_.now() - t0;
    {
      std::lock_guard lock(mu);
      file(probed, order.origin, gap, t0, spent, result);
    }
    if (spent < gap) sleepFor(token, gap - spent);
  }
}

void WatchEngine::file(WatchLine& probed, SteadyClock::time_point origin, std::chrono::milliseconds gap,
                       SteadyClock::time_point t0, SteadyClock::duration spent, const PingResult& result) {
  const auto limit = settings_.timing.probeTimeout + gapSlack;
  // With a 1 s timeout and a 500 ms gap, a start more than 3.5 s after the previous one follows a
  // gap. An unset lastProbe marks the first probe, which has nothing to be compared with.
  const bool afterGap = probed.lastProbe != SteadyClock::time_point{} && t0 - probed.lastProbe > gap + limit;
  // Set before the early returns, so a discarded probe still counts as the previous start and
  // isn't mistaken for a gap.
  probed.lastProbe = t0;
  // Losses before a gap end there without a drop; a probe that spanned it says nothing.
  if (afterGap) probed.run = 0;
  if (spent > limit || t0 < origin) return;
  if (ownFailure(result.error)) return;  // this program's shortage, not the line's
  const auto index = bucketIndex(origin, t0);
  // Growing to index + 1 leaves empty buckets for periods without a probe, which keeps position
  // and time in step.
  if (probed.Buckets.size() <= index) probed.Buckets.resize(index + 1);
  WatchBucket& bucket = probed.Buckets[index];
  ++bucket.N;
  if (result.error) {
    ++bucket.Lost;
    if (probed.run == 0) probed.runStart = t0;
    // Tested for exactly 3, so a run of losses is one drop however long it lasts, counted in the
    // bucket of its third loss. OutMs goes on growing with it: losses started at 10, 11 and 12 s
    // that each wait 1 s give 3000 ms in bucket 6, and one more at 13 s raises that to 4000.
    if (++probed.run == 3) ++bucket.Drops;
    if (probed.run >= 3) {
      const auto out = std::chrono::duration_cast<std::chrono::milliseconds>(t0 + spent - probed.runStart);
      bucket.OutMs = std::max<int64_t>(bucket.OutMs, out.count());
    }
    return;
  }
  probed.run = 0;
  probed.Answered = true;
  const double x = round1(result.ms);
  // Checked before the sample is added, so an answer is not part of the median it is measured
  // against.
  if (isSpike(probed.samples, x)) ++bucket.Spk;
  probed.samples.push_back(x);
  if (probed.samples.size() > spikeWindow) probed.samples.erase(probed.samples.begin());
  bucket.Sum += x;
  bucket.Max = std::max(bucket.Max, x);
}

// Called with the lock held. Hands each completed bucket to the rules once and in order, opens an
// incident and an alert when a new span appears, then refreshes the open incidents. Returns
// whether to play the sound, at most once a call even if several incidents began.
bool WatchEngine::review(WatchRun& run, const Order& order, IncidentRules& rules, size_t& fed,
                         SteadyClock::time_point now) {
  // A bucket is read only once a probe started at its very end has had its timeout. At 7.5 s with
  // a 1 s timeout, 6.5 / 2 gives 3, so buckets 0 to 2 are complete.
  const auto settled = now - order.origin - settings_.timing.probeTimeout;
  const auto complete = settled < SteadyClock::duration::zero() ? 0 : static_cast<size_t>(settled / timelineBucket);
  const std::vector<WatchBucket>& game = line(run, WatchSeries::game).Buckets;
  bool alert = false;
  for (; fed < complete; ++fed) {
    const size_t before = rules.spans().size();
    // Periods after the game's last bucket are passed as empty ones, so the rules see no jump in
    // the index.
    rules.add(fed, fed < game.size() ? game[fed] : WatchBucket{});
    if (rules.spans().size() == before) continue;
    // One incident is added for each new span, which is what lets the loop below pair them by
    // position.
    run.Incidents.emplace_back();
    updateIncident(run, rules.spans().back(), run.Incidents.back());
    WatchIncident& begun = run.Incidents.back();
    // The alert's place in the list plus one; wait() relies on this numbering.
    begun.Alert = static_cast<int64_t>(alerts_.size()) + 1;
    alerts_.push_back(Alert{begun.Alert, begun.Where, begun.Start});
    alerted_.notify_all();
    alert = alert || run.Sound;
  }
  for (size_t i = 0; i < run.Incidents.size(); ++i) {
    if (run.Incidents[i].End == 0) updateIncident(run, rules.spans()[i], run.Incidents[i]);
  }
  return alert;
}

void WatchEngine::updateIncident(WatchRun& run, const IncidentRules::Span& span, WatchIncident& incident) {
  std::array<SeriesView, watchSeriesCount> views;
  for (size_t i = 0; i < watchSeriesCount; ++i) {
    const WatchLine& series = run.Series[i];
    // A series that is not probed or has never answered is marked as unusable here, so its silence
    // isn't taken for a fault that began with the incident.
    views[i] = SeriesView{&series.Buckets, series.State == "probing" && series.Answered};
    incident.Figures[i] = figuresOf(series.Buckets, span.First, span.Last);
  }
  incident.Where = attributeIncident(views, span.First, span.Last);
  incident.Start = bucketUnix(run, span.First);
  // Last is part of the span, so the end is the start of the bucket after it: buckets 3 to 5 run
  // from 6 s to 12 s. While the span is open End stays 0, which is how review() knows to update it
  // again.
  if (!span.Open) incident.End = bucketUnix(run, span.Last + 1);
}
