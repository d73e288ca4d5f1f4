#include "app/app.h"

#include "app/monitor_feed.h"
#include "app/run_records.h"
#include "catalog/catalog.h"
#include "catalog/games_route.h"
#include "demo/demo_lab_probes.h"
#include "demo/demo_tables.h"
#include "history/history_routes.h"
#include "lab/game_routes.h"
#include "lab/network_probes.h"
#include "lab/pre_routes.h"
#include "lab/route_routes.h"
#include "lab/stab_routes.h"
#include "lab/watch_routes.h"
#include "monitor/monitor_routes.h"
#include "net/icmp_probe.h"
#include "net/tcp_ping.h"
#include "platform/system.h"
#include "report/report_routes.h"
#include "shell/page_routes.h"
#include "speed/speed_routes.h"
#include "version.h"

namespace {

// The real probes, named once for every engine's collaborators.
PingResult connectProbe(const std::string& host, int port, std::chrono::nanoseconds timeout) {
  return tcpPing(host, port, timeout);
}
PingResult echoProbe(const std::string& ip, std::chrono::nanoseconds timeout) { return icmpPing(ip, timeout); }
HopResult hopProbe(const std::string& ip, int ttl, std::chrono::nanoseconds timeout) {
  return icmpHop(ip, ttl, timeout);
}

std::vector<WatchReference> watchReferences(const std::vector<Target>& targets) {
  std::vector<WatchReference> references;
  for (const Target& target : targets) references.push_back(WatchReference{target.Host, target.Port, target.Group});
  return references;
}

// The network's probes, or in demo mode the synthetic ones in their place.
LabProbes appLabProbes(bool demoMode, DemoProbes& demo, Resolver& resolver) {
  LabProbes network = networkProbes(NetworkProbes{
      .tcpPing = connectProbe,
      .icmpPing = echoProbe,
      .icmpHop = hopProbe,
      .icmpSupported = icmpSupported,
      .resolver = &resolver,
      .reverseLookup = reverseLookup,
  });
  network.games = games;
  if (!demoMode) return network;
  return demoLabProbes(demoPings(demo), std::move(network));
}

// The history's form of an attempt, counted for the scrapers.
void countAttempt(FleetMetrics* metrics, const MonitorProbe& probe) {
  if (metrics == nullptr) return;
  if (probe.failure.empty()) {
    metrics->targets().succeeded(probe.key, probe.name, probe.group, probe.ms / 1000);
  } else {
    metrics->targets().failed(probe.key, probe.name, probe.group,
                              probe.failure == "unreach" ? "unreachable" : probe.failure);
  }
}

void countGameTest(FleetMetrics* metrics, const GameRun& run) {
  if (metrics == nullptr) return;
  for (const auto& server : run.Servers) {
    if (server->Sent == 0 || (server->State != ServerState::done && server->State != ServerState::fail)) continue;
    metrics->regions().tested(run.Game, server->region.Code, server->Avg / 1000, server->Loss / 100, server->Grade);
  }
}

ValveSource appSteamRegions(bool demoMode, ValveRegions& valve) {
  if (demoMode) return demoSteamRegions;
  return [&valve](int appid, std::stop_token token) { return valve.valveRegions(appid, token); };
}

}  // namespace

App::App(AppOptions options)
    : options_(std::move(options)),
      art_(*http_, options_.endpoints, options_.exeFolder, [] { return SteadyClock::now(); }),
      demo_(demoRandom_),
      // The process ends without destructors: the history is written first.
      lifecycle_([this](int status) {
        history_.finish();
        options_.exitProcess(status);
      }),
      info_(*http_, options_.endpoints),
      history_(historyOptions()),
      monitor_(options_.monitorTargets, resolver_, options_.monitor),
      speed_(*http_, options_.endpoints.speedSources,
             LoadProbing{
                 .ping = [](const std::string& ip, int port,
                            std::chrono::nanoseconds limit) { return tcpPing(ip, port, limit); },
                 .resolver = &resolver_,
                 .idle = options_.speedIdle,
             },
             options_.speedWindow, options_.speedLongest),
      valve_(*http_, options_.endpoints, options_.exeFolder),
      regions_(valve_, options_.demoMode, demoValve),
      probes_(appLabProbes(options_.demoMode, demo_, resolver_)),
      game_(probes_, appSteamRegions(options_.demoMode, valve_)),
      pre_(probes_, [this](const Game& game, std::stop_token token) { return regions_.gameRegionList(game, token); },
           options_.endpoints),
      stab_(probes_, appSteamRegions(options_.demoMode, valve_)),
      route_(probes_, RouteEngine::RunRegions{
                          .game = [this](const std::string& game) { return game_.runRegions(game); },
                          .stab = [this](const std::string& game) { return stab_.runRegions(game); },
                      }),
      watch_(probes_, appSteamRegions(options_.demoMode, valve_),
             WatchSettings{
                 .endpoints = options_.endpoints,
                 .references = watchReferences(options_.monitorTargets),
                 .bestRegion = [this](const std::string& game) { return game_.bestRegion(game); },
                 .sound = options_.warningSound,
                 .timing = options_.watch,
             }) {
  monitor_.onProbed([this](const Target& target, const ConnectOutcome& outcome, double ms) {
    const MonitorProbe probe = monitorProbe(target, outcome, ms, unixMillis());
    countAttempt(options_.metrics, probe);
    history_.monitorProbe(probe);
  });
  monitor_.onLookupFailed([this](const Target& target) {
    const MonitorProbe probe = failedLookup(target, unixMillis());
    countAttempt(options_.metrics, probe);
    history_.monitorProbe(probe);
  });
  speed_.onRunEnded([this](const SpeedResult& result, int64_t started) {
    history_.runEnded(runRecord(result, started, unixSeconds()));
  });
  game_.onRunEnded([this](const std::vector<GameRun>& games) {
    for (const GameRun& run : games) {
      countGameTest(options_.metrics, run);
      history_.runEnded(runRecord(run, unixSeconds()));
    }
  });
  pre_.onRunEnded([this](const PreRun& run) { history_.runEnded(runRecord(run, unixSeconds())); });
  stab_.onRunEnded([this](const StabRun& run) { history_.runEnded(runRecord(run, unixSeconds())); });
  route_.onRunEnded([this](const RouteRun& run) { history_.runEnded(runRecord(run, unixSeconds())); });
  watch_.onRecord([this](const WatchRun& run) { history_.runEnded(runRecord(run, unixSeconds())); });
  labStops_.add(Lab::game, [this] { game_.stop(); });
  labStops_.add(Lab::pre, [this] { pre_.stop(); });
  labStops_.add(Lab::stab, [this] { stab_.stop(); });
  labStops_.add(Lab::route, [this] { route_.stop(); });
}

std::optional<HistoryOptions> App::historyOptions() {
  if (!options_.keepHistory) return std::nullopt;
  HistoryOptions history;
  history.file = options_.exeFolder / "history.db";
  history.unixMillis = [] { return unixMillis(); };
  history.place = [this] { return Place{info_.knownPublicIp(), info_.localAddress()}; };
  return history;
}

void App::registerRoutes(Router& router) {
  registerGamesRoutes(router, icmpSupported);
  registerGameRoutes(router, game_, labStops_);
  lifecycle_.registerRoutes(router, !options_.headless);
  art_.registerRoutes(router);
  registerStabRoutes(router, stab_, labStops_);
  registerRouteRoutes(router, route_, labStops_);
  registerWatchRoutes(router, watch_);
  regions_.registerRoutes(router);
  registerPreRoutes(router, pre_, labStops_);
  registerPageRoutes(router);
  registerMonitorRoutes(router, monitor_);
  registerSpeedRoutes(router, speed_);
  info_.registerRoutes(router);
  registerHistoryRoutes(router, history_, heavy_);
  registerReportRoutes(router, history_, heavy_, [this] {
    return ReportPlace{info_.knownPublicIp(), info_.localAddress(),
                       std::string(platformName()) == "windows" ? "Windows" : "Linux",
                       "LinkWeft " + std::string(linkweftVersion)};
  }, [](const std::string& id) {
    const auto game = findGame(id);
    return game ? game->Name : id;
  });
}

void App::startUnattended(const std::vector<std::string>& scheduledGames, std::chrono::minutes period) {
  monitor_.start();
  if (scheduledGames.empty()) return;
  schedule_ = std::jthread([this, scheduledGames, period](std::stop_token token) {
    auto next = SteadyClock::now();
    do {
      // One test at a time: a test still running (the schedule's or the page's) lets this turn pass.
      if (!game_.testing()) {
        labStops_.stopOthers(Lab::game);
        game_.start(scheduledGames, 10, scheduledGames.size() == 1 ? "single" : "all", {});
      }
      next += period;
    } while (sleepFor(token, next - SteadyClock::now()));
  });
}
