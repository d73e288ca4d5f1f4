#include "app/app.h"

#include "monitor/monitor_routes.h"
#include "shell/page.h"

App::App(AppOptions options)
    : options_(std::move(options)),
      lifecycle_(options_.exitProcess),
      monitor_(options_.monitorTargets, resolver_, connectTcp, options_.monitor),
      info_(http_, options_.endpoints),
      speed_(http_, options_.endpoints.speedSources, options_.speedWindow, options_.speedDeadline) {}

void App::registerRoutes(Router& router) {
  lifecycle_.registerLifecycle(router);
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
