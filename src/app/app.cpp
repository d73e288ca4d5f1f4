#include "app/app.h"

#include "catalog/games_route.h"
#include "demo/demo_tables.h"
#include "lab/game_routes.h"
#include "lab/pre_routes.h"
#include "lab/route_routes.h"
#include "lab/stab_routes.h"
#include "monitor/monitor_routes.h"
#include "net/icmp_probe.h"
#include "net/tcp_ping.h"
#include "shell/page_routes.h"

namespace {

// The real probes, named once for every engine's collaborators.
PingResult connectProbe(const std::string& host, int port, std::chrono::nanoseconds timeout) {
  return tcpPing(host, port, timeout);
}
PingResult echoProbe(const std::string& ip, std::chrono::nanoseconds timeout) { return icmpPing(ip, timeout); }
HopResult hopProbe(const std::string& ip, int ttl, std::chrono::nanoseconds timeout) {
  return icmpHop(ip, ttl, timeout);
}

}  // namespace

App::App(AppOptions options)
    : options_(std::move(options)),
      art_(*http_, options_.endpoints, options_.exeFolder, [] { return SteadyClock::now(); }),
      demo_(demoRandom_),
      lifecycle_(options_.exitProcess),
      monitor_(options_.monitorTargets, resolver_, options_.monitor),
      info_(*http_, options_.endpoints),
      speed_(*http_, options_.endpoints.speedSources,
             LoadProbing{
                 .ping = [](const std::string& ip, int port,
                            std::chrono::nanoseconds limit) { return tcpPing(ip, port, limit); },
                 .resolver = &resolver_,
                 .idle = options_.speedIdle,
             },
             options_.speedWindow, options_.speedDeadline),
      valve_(*http_, options_.endpoints, options_.exeFolder),
      regions_(valve_, options_.demoMode, demoValve),
      probes_(LabProbes{
          .games = games,
          .tcpPing = connectProbe,
          .icmpPing = echoProbe,
          .icmpHop = hopProbe,
          .icmpSupported = icmpSupported,
          .resolver = &resolver_,
          .reverseLookup = reverseLookup,
          .demo =
              LabDemo{
                  .on = options_.demoMode,
                  .ping = [this](const Region& region) { return demo_.demoPing(region); },
                  .stabPing = [this](const Region& region) { return demo_.demoStabPing(region); },
                  .hop = [this](int ttl) { return demo_.demoHop(ttl); },
                  .valveRegions = demoValve,
              },
      }),
      game_(probes_, [this](int appid, std::stop_token token) { return valve_.valveRegions(appid, token); }),
      pre_(probes_, [this](const Game& game, std::stop_token token) { return regions_.gameRegionList(game, token); },
           options_.endpoints),
      stab_(probes_, [this](int appid, std::stop_token token) { return valve_.valveRegions(appid, token); }),
      route_(probes_, RouteEngine::RunRegions{
                          .game = [this](const std::string& game) { return game_.runRegions(game); },
                          .stab = [this](const std::string& game) { return stab_.runRegions(game); },
                      }) {
  labStops_.add(Lab::game, [this] { game_.stop(); });
  labStops_.add(Lab::pre, [this] { pre_.stop(); });
  labStops_.add(Lab::stab, [this] { stab_.stop(); });
  labStops_.add(Lab::route, [this] { route_.stop(); });
}

void App::registerRoutes(Router& router) {
  registerGamesList(router, icmpSupported);
  registerGameRoutes(router, game_, labStops_);
  lifecycle_.registerLifecycle(router);
  art_.registerArt(router);
  registerStabRoutes(router, stab_, labStops_);
  registerRoute(router, route_, labStops_);
  regions_.registerRegions(router);
  registerPreRoutes(router, pre_, labStops_);
  registerPageRoutes(router);
  registerMonitorRoutes(router, monitor_);
  speed_.registerRoutes(router);
  info_.registerRoutes(router);
  lifecycle_.registerQuit(router);
}
