#include "lab/pre_engine.h"

#include "base/clock.h"
#include "base/round.h"
#include "demo/demo_tables.h"
#include "net/udp_socket.h"

#include <condition_variable>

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

PreEngine::PreEngine(Collaborators collaborators, PreTiming timing)
    : with_(std::move(collaborators)), timing_(timing) {}

PreEngine::~PreEngine() {
  std::vector<std::unique_ptr<Task>> ending;
  {
    std::lock_guard lock(mu);
    for (auto& task : tasks_) task->stop.request_stop();
    ending.swap(tasks_);
  }
  ending.clear();  // joins, without the lock the tasks still take
}

void PreEngine::start(const std::string& gameId, int64_t secs, const std::vector<std::string>& codes) {
  stop();
  std::optional<Game> game;
  for (Game& each : with_.games()) {
    if (each.ID == gameId) game = std::move(each);
  }
  if (!game) return;

  auto run = std::make_shared<PreRun>();
  run->Game = gameId;
  run->Secs = secs;
  std::vector<std::unique_ptr<Task>> finished;
  {
    std::lock_guard lock(mu);
    auto task = std::make_unique<Task>();
    cancel.request_stop();  // a start that raced ours past stop() must not keep running
    cancel = task->stop;
    runs[gameId] = run;
    // Tasks of earlier runs that have ended are joined below, outside the lock.
    for (auto& old : tasks_) {
      if (*old->ended) finished.push_back(std::move(old));
    }
    std::erase(tasks_, nullptr);
    task->thread = std::jthread([this, stop = task->stop, game = std::move(*game), codes, run, ended = task->ended] {
      runTask(stop, game, codes, run);
      *ended = true;
    });
    tasks_.push_back(std::move(task));
  }
}

void PreEngine::stop() {
  std::lock_guard lock(mu);
  cancel.request_stop();
}

void PreEngine::runTask(std::stop_source stop, const Game& game, const std::vector<std::string>& codes,
                        const std::shared_ptr<PreRun>& run) {
  const std::stop_token ctx = stop.get_token();
  RegionList list = with_.regionList(game, ctx);
  if (!list.error.empty()) {
    std::lock_guard lock(mu);
    run->Error = list.error;
    run->Running = false;
    stop.request_stop();
    return;
  }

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

  const auto started = SteadyClock::now();
  const auto deadline = started + std::chrono::seconds(run->Secs);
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
  {
    std::unique_lock lock(completion.mutex);
    for (int second = 1; completion.left > 0; ++second) {
      if (completion.done.wait_until(lock, started + std::chrono::seconds(second),
                                     [&] { return completion.left == 0; })) {
        break;
      }
      std::lock_guard state(mu);
      run->Elapsed = std::chrono::duration_cast<std::chrono::seconds>(SteadyClock::now() - started).count();
    }
  }
  loops.clear();

  std::lock_guard lock(mu);
  run->Running = false;
  run->Elapsed = run->Secs;
  for (const auto& result : servers) {
    result->State = "done";
    result->Verdict = preVerdict(*result);
  }
  stop.request_stop();
}

PingResult PreEngine::demoUdpProbe(const Region& region) {
  PingResult probe = with_.demoPing(region);
  if (region.CC == "DE" && !probe.error && with_.unixSeconds() % 7 < 3) probe = {0, errTimeout};
  if (region.CC == "BR") probe = {0, connectionResetError()};
  return probe;
}

std::string PreEngine::beaconAddress(std::stop_token ctx, const std::string& code, SteadyClock::time_point deadline) {
  const Resolution found = with_.resolver->lookup(beaconHost(with_.endpoints, code), timeLeft(deadline), ctx);
  for (const std::string& address : found.addresses) {
    if (isIpv4Literal(address)) return address;
  }
  return "";
}

PingResult PreEngine::udpProbe(UdpSocket& socket, int64_t sequence, SteadyClock::time_point t0,
                               SteadyClock::time_point deadline) {
  // Late echoes of earlier datagrams must not pass for this one's.
  while (!socket.receive(timing_.drainWait) && SteadyClock::now() < deadline) {
  }
  if (ProbeError failure = socket.send("OSPRELL-LINKWEFT " + std::to_string(sequence))) return {0, failure};
  ProbeError failure = socket.receive(timing_.probeTimeout);
  if (!failure) return {millisSince(t0), {}};
  if (classify(failure) == "timeout" && SteadyClock::now() - t0 < timing_.quickFailure) {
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
  if (with_.demoMode) {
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

  const std::string ip = beaconAddress(ctx, region.Code, deadline);
  ProbeError openError;
  std::unique_ptr<UdpSocket> socket;
  if (!ip.empty()) socket = UdpSocket::connectTo(ip, with_.endpoints.beaconPort, openError);
  if (!socket) {
    std::lock_guard lock(mu);
    res.UDP.NA = true;
    return;
  }
  for (int64_t sequence = 1; SteadyClock::now() < deadline && !ctx.stop_requested(); ++sequence) {
    const auto t0 = SteadyClock::now();
    const PingResult probe = udpProbe(*socket, sequence, t0, deadline);
    {
      std::lock_guard lock(mu);
      res.UDP.add(probe.error, round1(probe.ms));
    }
    pace(ctx, t0, timing_.udpGap);
  }
}

std::string PreEngine::baseAddress(std::stop_token ctx, const std::string& host, SteadyClock::time_point deadline) {
  if (with_.demoMode) return demoAddress;
  if (isIpLiteral(host)) return host;
  return preferIpv4(with_.resolver->lookup(host, timeLeft(deadline), ctx).addresses);
}

void PreEngine::baseLoop(std::stop_token ctx, PreRes& res, SteadyClock::time_point deadline) {
  Region region;
  {
    std::lock_guard lock(mu);
    region = res.region;
  }
  const std::string ip = baseAddress(ctx, region.Host, deadline);
  if (ip.empty()) return;
  const bool tcp = region.Port != 0 && (region.Method == "tcp" || !with_.icmpSupported());
  {
    std::lock_guard lock(mu);
    res.BaseVia = tcp ? "TCP" : "ICMP";
  }
  while (SteadyClock::now() < deadline && !ctx.stop_requested()) {
    const auto t0 = SteadyClock::now();
    PingResult probe;
    if (with_.demoMode) {
      probe = with_.demoPing(region);
    } else if (tcp) {
      probe = with_.tcpPing(ip, region.Port, timing_.probeTimeout);
    } else {
      probe = with_.icmpPing(ip, timing_.probeTimeout);
    }
    {
      std::lock_guard lock(mu);
      res.Base.add(probe.error, round1(probe.ms));
    }
    pace(ctx, t0, timing_.baseGap);
  }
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
    out.key(id).beginObject();
    out.key("game").value(run->Game);
    out.key("running").value(run->Running);
    out.key("secs").value(run->Secs);
    out.key("elapsed").value(run->Elapsed);
    if (!run->Error.empty()) out.key("error").value(run->Error);
    out.key("servers");
    if (run->Servers.empty()) {
      out.null();
    } else {
      out.beginArray();
      for (const auto& server : run->Servers) writeJson(out, *server);
      out.endArray();
    }
    out.endObject();
  }
  out.endObject();
  return out;
}
