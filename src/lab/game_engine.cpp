#include "lab/game_engine.h"

#include "base/clock.h"
#include "base/round.h"
#include "lab/best_server.h"
#include "lab/lab_run.h"

#include <semaphore>
#include <thread>

namespace {

constexpr int serverSlots = 4;
// An "auto" server whose first echoes all fail is probed by TCP after this many.
constexpr int failedEchoesBeforeTcp = 2;

}  // namespace

GameEngine::GameEngine(LabProbes probes, ValveSource valveRegions, GameTiming timing)
    : probes_(std::move(probes)), valveRegions_(std::move(valveRegions)), timing_(timing) {}

std::optional<Game> GameEngine::findGame(const std::string& id) const { return ::findGame(probes_, id); }

std::vector<Region> GameEngine::runRegions(const std::string& game) {
  std::lock_guard lock(mu);
  return latestRegions(runs, game);
}

std::string GameEngine::bestRegion(const std::string& game) {
  std::lock_guard lock(mu);
  const auto found = runs.find(game);
  if (found == runs.end()) return "";
  const GResult* best = bestServer(found->second->Servers);
  return best ? best->region.Code : "";
}

void GameEngine::start(const std::vector<std::string>& newQueue, int pings, const std::string& newMode,
                       const std::vector<std::string>& newSel) {
  stop();
  Order order;
  order.pings = pings;
  order.narrow = newMode == "single" && !newSel.empty();
  order.sel = newSel;
  for (const std::string& id : newQueue) {
    if (auto game = findGame(id)) order.games.emplace_back(std::move(*game), nullptr);
  }
  std::unique_lock lock(mu);
  running = true;
  stopped = false;
  finished = 0;
  mode = newMode;
  queue = newQueue;
  for (auto& [game, run] : order.games) {
    run = std::make_shared<GameRun>();
    run->Game = game.ID;
    run->Pings = pings;
  }
  // The first game is the one under test from now on; the others keep their
  // last run until the test reaches them.
  if (!order.games.empty()) runs[order.games.front().first.ID] = order.games.front().second;
  order.generation = ++generation_;
  tasks_.start(std::move(lock), [this, order = std::move(order)](std::stop_source stopRun) {
    runTask(stopRun.get_token(), order);
  });
}

void GameEngine::stop() {
  std::lock_guard lock(mu);
  tasks_.stop();
  if (running) stopped = true;
  running = false;
  current.clear();
}

void GameEngine::runTask(std::stop_token token, const Order& order) {
  size_t reached = 0;
  for (const auto& [game, run] : order.games) {
    {
      std::lock_guard lock(mu);
      // Looked at under the lock that stop() takes: a stopped test never
      // names a game as the one being tested again.
      if (token.stop_requested()) break;
      if (order.generation == generation_) current = game.ID;
      runs[game.ID] = run;
      run->Started = probes_.unixSeconds();
    }
    ++reached;
    runGame(token, order, game, *run);
    std::lock_guard lock(mu);
    if (order.generation == generation_ && !run->Stopped) ++finished;
  }
  finish(order, reached);
}

void GameEngine::finish(const Order& order, size_t reached) {
  std::vector<GameRun> tested;
  {
    std::lock_guard lock(mu);
    // A superseded task leaves the flags to the test that replaced it.
    if (order.generation == generation_) {
      running = false;
      current.clear();
      // A stop that came as the last game ended cut nothing short.
      if (finished == order.games.size()) stopped = false;
    }
    for (size_t i = 0; i < reached; ++i) {
      tested.push_back(*order.games[i].second);
      ownServers(tested.back().Servers);
    }
  }
  if (runEnded_) runEnded_(tested);
}

void GameEngine::runGame(std::stop_token token, const Order& order, const Game& game, GameRun& run) {
  RegionList list = gameRegions(game, valveRegions_, token);
  std::vector<std::shared_ptr<GResult>> servers;
  {
    std::lock_guard lock(mu);
    run.Source = list.source;
    if (!list.error.empty()) {
      run.Error = list.error;
      run.Done = true;
      run.Ended = probes_.unixSeconds();
      return;
    }
    std::vector<Region> regions = std::move(list.regions);
    if (order.narrow) regions = filterRegions(regions, order.sel);
    for (Region& region : regions) {
      auto result = std::make_shared<GResult>();
      result->region = std::move(region);
      run.Servers.push_back(result);
    }
    servers = run.Servers;
  }

  std::counting_semaphore<serverSlots> slots(serverSlots);
  std::vector<std::jthread> launched;
  for (size_t i = 0; i < servers.size(); ++i) {
    if (token.stop_requested()) break;
    slots.acquire();
    launched.emplace_back([this, token, &game, &slots, &order, result = servers[i]] {
      testServer(token, game, *result, order.pings);
      slots.release();
    });
    if (i + 1 < servers.size()) sleepFor(token, timing_.launchGap);
  }
  launched.clear();  // waits for every launched server

  std::lock_guard lock(mu);
  // Servers cut short or never launched say so, rather than seem still under test.
  for (const auto& server : servers) {
    if (server->State != ServerState::testing && server->State != ServerState::queued) continue;
    server->State = ServerState::stopped;
    run.Stopped = true;
  }
  run.Done = true;
  run.Updated = probes_.unixSeconds();
  run.Ended = run.Updated;
}

void GameEngine::testServer(std::stop_token token, const Game& game, GResult& result, int pings) {
  Region region;
  {
    std::lock_guard lock(mu);
    result.State = ServerState::testing;
    region = result.region;
  }
  const std::string ip = probes_.address(region.Host, timing_.lookupLimit, token);
  // A lookup cut short by a stop is no verdict on the server.
  if (token.stop_requested()) return;
  if (ip.empty()) {
    std::lock_guard lock(mu);
    result.State = ServerState::fail;
    result.Grade = "unreachable";
    return;
  }

  ProbeMethod method = probeMethod(region.Method);
  if (method != ProbeMethod::tcp && !probes_.icmpSupported() && region.Port > 0) method = ProbeMethod::tcp;
  {
    std::lock_guard lock(mu);
    result.IP = ip;
    result.Via = probeWord(method);
  }

  Probing probing = probeServer(token, game, result, region, ip, method, pings);
  if (probing == Probing::echoesFailed) {
    // The server starts over by TCP, its echo figures forgotten.
    {
      std::lock_guard lock(mu);
      result.Via = probeWord(ProbeMethod::tcp);
      result.Sent = 0;
      result.Timeouts = 0;
      result.Samples.clear();
    }
    probing = probeServer(token, game, result, region, ip, ProbeMethod::tcp, pings);
  }
  if (probing == Probing::stopped) return;

  std::lock_guard lock(mu);
  result.State = result.Recv == 0 ? ServerState::fail : ServerState::done;
}

GameEngine::Probing GameEngine::probeServer(std::stop_token token, const Game& game, GResult& result,
                                            const Region& region, const std::string& ip, ProbeMethod method,
                                            int pings) {
  const bool mayFallBack = probes_.can.tcpFallback && method == ProbeMethod::automatic && region.Port > 0;
  int failures = 0;
  std::vector<double> successes;
  for (int i = 0; i < pings; ++i) {
    if (token.stop_requested()) return Probing::stopped;
    const PingResult probe = probes_.ping(region, ip, method, timing_.probeTimeout);
    // A probe this program could not make (no descriptor, no memory) is no
    // sample of the path; the pause after it still keeps the pace.
    const bool sample = !ownFailure(probe.error);
    if (sample && probe.error && mayFallBack && successes.empty() && ++failures >= failedEchoesBeforeTcp) {
      return Probing::echoesFailed;
    }
    if (sample) {
      std::lock_guard lock(mu);
      ++result.Sent;
      if (probe.error) {
        const std::string kind = classify(probe.error);
        if (kind == "refused") {
          ++result.Refused;
        } else if (kind == "unreach") {
          ++result.Unreach;
        } else {
          ++result.Timeouts;
        }
        result.Samples.push_back(-1);
      } else {
        successes.push_back(probe.ms);
        result.Last = round1(probe.ms);
        result.Samples.push_back(round1(probe.ms));
      }
      gameStats(result, successes, game.Thr[0], game.Thr[1], game.Thr[2]);
    }
    // A stop in the pause after the last probe takes nothing away.
    if (!sleepFor(token, timing_.probeGap) && i + 1 < pings) return Probing::stopped;
  }
  return Probing::finished;
}

void writeJson(JsonOut& out, const GameRun& run) {
  out.beginObject();
  out.key("game").value(run.Game);
  out.key("updated").value(run.Updated);
  out.key("done").value(run.Done);
  if (!run.Error.empty()) out.key("error").value(run.Error);
  if (!run.Source.empty()) out.key("source").value(run.Source);
  writeServers(out, run.Servers);
  out.key("pings").value(run.Pings);
  if (run.Stopped) out.key("stopped").value(true);
  out.endObject();
}

bool GameEngine::testing() {
  std::lock_guard lock(mu);
  return running;
}

JsonOut GameEngine::state() {
  JsonOut out;
  std::lock_guard lock(mu);
  // A full result is about 600 bytes.
  size_t servers = 0;
  for (const auto& [id, run] : runs) servers += run->Servers.size();
  out.reserve(256 + runs.size() * 128 + servers * 768);
  out.beginObject();
  out.key("running").value(running);
  out.key("mode").value(mode);
  out.key("current").value(current);
  out.key("queue");
  if (queue.empty()) {
    out.null();
  } else {
    out.beginArray();
    for (const std::string& id : queue) out.value(id);
    out.endArray();
  }
  out.key("finished").value(static_cast<int64_t>(finished));
  if (stopped) out.key("stopped").value(true);
  out.key("runs");
  writeRuns(out, runs);
  out.endObject();
  return out;
}
