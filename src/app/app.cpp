#include "app/app.h"

#include "catalog/games_route.h"
#include "demo/demo_tables.h"
#include "lab/game_routes.h"
#include "lab/pre_routes.h"
#include "lab/route_routes.h"
#include "monitor/monitor_routes.h"
#include "net/icmp_probe.h"
#include "net/tcp_ping.h"
#include "shell/page.h"

App::App(AppOptions options)
    : options_(std::move(options)),
      art_(*http_, options_.endpoints, options_.exeFolder, [] { return SteadyClock::now(); }),
      demo_(demoRandom_),
      lifecycle_(options_.exitProcess),
      monitor_(options_.monitorTargets, resolver_, options_.monitor),
      info_(*http_, options_.endpoints),
      speed_(*http_, options_.endpoints.speedSources, options_.speedWindow, options_.speedDeadline),
      valve_(*http_, options_.endpoints, options_.exeFolder),
      regions_(valve_, options_.demoMode, demoValve),
      game_(GameEngine::Collaborators{
          .games = games,
          .tcpPing = [](const std::string& host, int port,
                        std::chrono::nanoseconds timeout) { return tcpPing(host, port, timeout); },
          .icmpPing = [](const std::string& ip, std::chrono::nanoseconds timeout) { return icmpPing(ip, timeout); },
          .icmpSupported = icmpSupported,
          .resolver = &resolver_,
          .valveRegions = [this](int appid, std::stop_token token) { return valve_.valveRegions(appid, token); },
          .demoMode = options_.demoMode,
          .demoPing = [this](const Region& region) { return demo_.demoPing(region); },
          .demoValve = demoValve,
      }),
      pre_(PreEngine::Collaborators{
          .games = games,
          .regionList = [this](const Game& game, std::stop_token token) {
            return regions_.gameRegionList(game, token);
          },
          .tcpPing = [](const std::string& ip, int port,
                        std::chrono::nanoseconds timeout) { return tcpPing(ip, port, timeout); },
          .icmpPing = [](const std::string& ip, std::chrono::nanoseconds timeout) { return icmpPing(ip, timeout); },
          .icmpSupported = icmpSupported,
          .resolver = &resolver_,
          .endpoints = options_.endpoints,
          .demoMode = options_.demoMode,
          .demoPing = [this](const Region& region) { return demo_.demoPing(region); },
          .unixSeconds = unixSeconds,
      }),
      route_(RouteEngine::Collaborators{
          .games = games,
          .gameRegions = [this](const std::string& game) { return game_.runRegions(game); },
          .stabRegions = [](const std::string&) { return std::vector<Region>(); },  // until the stability test lands
          .tcpPing = [](const std::string& host, int port,
                        std::chrono::nanoseconds timeout) { return tcpPing(host, port, timeout); },
          .icmpPing = [](const std::string& ip, std::chrono::nanoseconds timeout) { return icmpPing(ip, timeout); },
          .icmpHop = [](const std::string& ip, int ttl,
                        std::chrono::nanoseconds timeout) { return icmpHop(ip, ttl, timeout); },
          .icmpSupported = icmpSupported,
          .resolver = &resolver_,
          .reverseLookup = reverseLookup,
          .demoMode = options_.demoMode,
          .demoPing = [this](const Region& region) { return demo_.demoPing(region); },
          .demoHop = [this](int ttl) { return demo_.demoHop(ttl); },
      }) {
  labStops_.add(Lab::game, [this] { game_.stop(); });
  labStops_.add(Lab::pre, [this] { pre_.stop(); });
  labStops_.add(Lab::route, [this] { route_.stop(); });
}

void App::registerRoutes(Router& router) {
  registerGamesList(router, icmpSupported);
  registerGameRoutes(router, game_, labStops_);
  lifecycle_.registerLifecycle(router);
  art_.registerArt(router);
  registerRoute(router, route_, labStops_);
  regions_.registerRegions(router);
  registerPreRoutes(router, pre_, labStops_);
  router.add("/", [](const httplib::Request&, httplib::Response& response) {
    response.status = 200;
    const std::string_view page = pageDocument();
    response.set_content(page.data(), page.size(), "text/html; charset=utf-8");
  });
  registerMonitorRoutes(router, monitor_);
  speed_.registerRoutes(router);
  info_.registerRoutes(router);
  lifecycle_.registerQuit(router);
}
