#include "app/app.h"

#include "catalog/games_route.h"
#include "shell/page.h"

App::App(AppOptions options)
    : options_(std::move(options)),
      art_(http_, options_.endpoints, options_.exeFolder, [] { return SteadyClock::now(); }),
      lifecycle_(options_.exitProcess),
      info_(http_, options_.endpoints),
      speed_(http_, options_.endpoints.speedSources, options_.speedWindow, options_.speedDeadline),
      valve_(http_, options_.endpoints, options_.exeFolder),
      // Demo mode will supply its flag and relay list.
      regions_(valve_, false, [] { return std::vector<Region>{}; }) {}

void App::registerRoutes(Router& router) {
  registerGamesList(router, [] { return false; });  // The ICMP layer will supply icmpSupported.
  lifecycle_.registerLifecycle(router);
  art_.registerArt(router);
  regions_.registerRegions(router);
  router.add("/", [](const httplib::Request&, httplib::Response& response) {
    response.status = 200;
    const std::string_view page = pageDocument();
    response.set_content(page.data(), page.size(), "text/html; charset=utf-8");
  });
  speed_.registerRoutes(router);
  info_.registerRoutes(router);
  lifecycle_.registerQuit(router);
}
