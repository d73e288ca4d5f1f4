#include "lab/pre_engine.h"

#include "base/clock.h"
#include "base/round.h"
#include "net/udp_socket.h"

#include <condition_variable>
#include <thread>

namespace {

// What Windows reports when a peer refuses a datagram; counted as "refused".
constexpr int connectionReset = 10054;

ProbeError connectionResetError() {
  return ProbeError::os(connectionReset, "wsarecv: An existing connection was forcibly closed by the remote host.");
}

std::chrono::milliseconds timeLeft(SteadyClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return std::max(left, std::chrono::milliseconds(1));
}

// Waits out the rest of gap since t0, or less when the run is cancelled.
void pace(std::stop_token ctx, SteadyClock::time_point t0, std::chrono::milliseconds gap) {
  const auto spent = SteadyClock::now() - t0;
  if (spent < gap) sleepFor(ctx, gap - spent);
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
  std::optional<Game> game;
  for (Game& each : probes_.games()) {
    if (each.ID == gameId) game = std::move(each);
  }
  if (!game) return;

  auto run = std::make_shared<PreRun>();
  run->Game = gameId;
  run->Started = probes_.unixSeconds();
  run->Secs = secs;
  std::unique_lock lock(mu);
  runs[gameId] = run;
  tasks_.start(std::move(lock), [this, game = std::move(*game), codes, run](std::stop_source stop) {
    runTask(stop, game, codes, run);
  });
}

void PreEngine::stop() {
  std::lock_guard lock(mu);
  tasks_.stop();
}

void PreEngine::runTask(std::stop_source stop, const Game& game, const std::vector<std::string>& codes,
                        const std::shared_ptr<PreRun>& run) {
  const std::stop_token ctx = stop.get_token();
  RegionList list = regionList_(game, ctx);
  if (!list.error.empty()) {
    std::lock_guard lock(mu);
    run->Error = list.error;
  } else {
    std::vector<std::shared_ptr<PreRes>> servers;
    {
      std::lock_guard lock(mu);
      for (Region& region : filterRegions(list.regions, codes)) {
        auto result = std::make_shared<PreRes>();
        // Only the cloud data centres have a ping beacon.
        result->UDP.NA = !(region.Kind == "dc" && region.Host.rfind("ec2.", 0) == 0);
        result->region = std::move(region);
        run->Servers.push_back(result);
      }
      servers = run->Servers;
    }
    probeRegions(ctx, *run, servers);
  }
  finish(stop, *run);
}

void PreEngine::probeRegions(std::stop_token ctx, PreRun& run, const std::vector<std::shared_ptr<PreRes>>& servers) {
  const auto started = SteadyClock::now();
  const auto deadline = started + std::chrono::seconds(run.Secs);
  Completion completion;
  completion.left = static_cast<int>(servers.size()) * 2;
  std::vector<std::jthread> loops;
  for (const auto& result : servers) {
    loops.emplace_back([this, ctx, result, deadline, &completion] {
      udpLoop(ctx, *result, deadline);
      completion.finishOne();
    });
    loops.emplace_back([this, ctx, result, deadline, &completion] {
      baseLoop(ctx, *result, deadline);
      completion.finishOne();
    });
  }

  // Elapsed ticks once a second until every loop has ended.
  std::unique_lock lock(completion.mutex);
  for (int second = 1; completion.left > 0; ++second) {
    if (completion.done.wait_until(lock, started + std::chrono::seconds(second),
                                   [&] { return completion.left == 0; })) {
      break;
    }
    std::lock_guard state(mu);
    run.Elapsed = std::chrono::duration_cast<std::chrono::seconds>(SteadyClock::now() - started).count();
  }

  const auto ended = SteadyClock::now();
  std::lock_guard state(mu);
  run.Stopped = ctx.stop_requested() && ended < deadline;
  run.Elapsed = std::min(run.Secs, std::chrono::duration_cast<std::chrono::seconds>(ended - started).count());
}

void PreEngine::finish(std::stop_source stop, PreRun& run) {
  PreRun final;
  {
    std::lock_guard lock(mu);
    run.Running = false;
    if (run.Error.empty()) {
      // A stopped run keeps the time it ran; its verdicts rest on what it gathered.
      if (!run.Stopped) run.Elapsed = run.Secs;
      for (const auto& result : run.Servers) {
        result->State = "done";
        result->Verdict = preVerdict(*result);
      }
    }
    stop.request_stop();
    final = run;
    for (auto& server : final.Servers) server = std::make_shared<PreRes>(*server);
  }
  if (runEnded_) runEnded_(final);
}

PingResult PreEngine::demoUdpProbe(const Region& region) {
  PingResult probe = probes_.demo.ping(region);
  if (region.CC == "DE" && !probe.error && probes_.unixSeconds() % 7 < 3) probe = {0, errTimeout};
  if (region.CC == "BR") probe = {0, connectionResetError()};
  return probe;
}

std::string PreEngine::beaconAddress(std::stop_token ctx, const std::string& code, SteadyClock::time_point deadline) {
  const Resolution found = probes_.resolver->lookup(beaconHost(endpoints_, code), timeLeft(deadline), ctx);
  for (const std::string& address : found.addresses) {
    if (isIpv4Literal(address)) return address;
  }
  return "";
}

PingResult PreEngine::udpProbe(UdpSocket& socket, int64_t sequence) {
  // Late echoes of earlier datagrams must not pass for this one's.
  socket.drain();
  const auto sent = SteadyClock::now();
  if (ProbeError failure = socket.send("OSPRELL-LINKWEFT " + std::to_string(sequence))) return {0, failure};
  ProbeError failure = socket.receive(timing_.probeTimeout);
  if (!failure) return {millisSince(sent), {}};
  if (classify(failure) == "timeout" && SteadyClock::now() - sent < timing_.quickFailure) {
    failure = connectionResetError();
  }
  return {0, failure};
}

void PreEngine::udpLoop(std::stop_token ctx, PreRes& res, SteadyClock::time_point deadline) {
  Region region;
  {
    std::lock_guard lock(mu);
    if (res.UDP.NA) return;
    region = res.region;
  }
  if (probes_.demo.on) {
    while (SteadyClock::now() < deadline && !ctx.stop_requested()) {
      const auto t0 = SteadyClock::now();
      const PingResult probe = demoUdpProbe(region);
      {
        std::lock_guard lock(mu);
        res.UDP.add(probe.error, probe.ms);
      }
      pace(ctx, t0, timing_.udpGap);
    }
    return;
  }

  // The region has a beacon; one that cannot be used is no answer either way.
  const std::string ip = beaconAddress(ctx, region.Code, deadline);
  // A lookup cut short by a stop is no verdict on the name.
  if (ip.empty() && ctx.stop_requested()) return;
  ProbeError openError;
  std::unique_ptr<UdpSocket> socket;
  if (!ip.empty()) socket = UdpSocket::connectTo(ip, endpoints_.beaconPort, openError);
  if (!socket) {
    std::lock_guard lock(mu);
    res.UDP.Error = ip.empty() ? "dns" : "socket";
    return;
  }
  for (int64_t sequence = 1; SteadyClock::now() < deadline && !ctx.stop_requested(); ++sequence) {
    const auto t0 = SteadyClock::now();
    const PingResult probe = udpProbe(*socket, sequence);
    {
      std::lock_guard lock(mu);
      res.UDP.add(probe.error, round1(probe.ms));
    }
    pace(ctx, t0, timing_.udpGap);
  }
}

void PreEngine::baseLoop(std::stop_token ctx, PreRes& res, SteadyClock::time_point deadline) {
  Region region;
  {
    std::lock_guard lock(mu);
    region = res.region;
  }
  const bool tcp = region.Port != 0 && (region.Method == "tcp" || !probes_.icmpSupported());
  if (!tcp && !probes_.demo.on && !probes_.icmpSupported()) {
    // Only ICMP reaches this region, and this system has none: not a dead server.
    std::lock_guard lock(mu);
    res.Base.Error = "no-icmp";
    return;
  }
  const std::string ip = probes_.address(ctx, region.Host, timeLeft(deadline));
  if (ip.empty()) return;
  {
    std::lock_guard lock(mu);
    res.BaseVia = tcp ? "TCP" : "ICMP";
  }
  while (SteadyClock::now() < deadline && !ctx.stop_requested()) {
    const auto t0 = SteadyClock::now();
    const PingResult probe = probes_.ping(region, ip, tcp, timing_.probeTimeout);
    {
      std::lock_guard lock(mu);
      res.Base.add(probe.error, round1(probe.ms));
    }
    pace(ctx, t0, timing_.baseGap);
  }
}

void writeJson(JsonOut& out, const PreRun& run) {
  out.beginObject();
  out.key("game").value(run.Game);
  out.key("running").value(run.Running);
  out.key("secs").value(run.Secs);
  out.key("elapsed").value(run.Elapsed);
  if (!run.Error.empty()) out.key("error").value(run.Error);
  out.key("servers");
  if (run.Servers.empty()) {
    out.null();
  } else {
    out.beginArray();
    for (const auto& server : run.Servers) writeJson(out, *server);
    out.endArray();
  }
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
  out.beginObject();
  for (const auto& [id, run] : runs) {
    out.key(id);
    writeJson(out, *run);
  }
  out.endObject();
  return out;
}
