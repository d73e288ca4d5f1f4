#pragma once
// The process-wide instances, built once in start-up order, and the route table.
#include "base/endpoints.h"
#include "monitor/default_targets.h"
#include "monitor/engine.h"
#include "net/curl_http_client.h"
#include "net/resolver.h"
#include "shell/connection_info.h"
#include "shell/lifecycle.h"
#include "shell/router.h"
#include "shell/speed_test.h"

#include <chrono>

struct AppOptions {
  Endpoints endpoints;
  Lifecycle::ExitFunction exitProcess;
  std::chrono::milliseconds speedWindow = std::chrono::seconds(10);
  std::chrono::milliseconds speedDeadline = std::chrono::seconds(12);
  std::vector<Target> monitorTargets = defaultTargets();
  Engine::Options monitor;
};

class App {
 public:
  explicit App(AppOptions options);

  // Registers every route in table order; registering the lifecycle routes
  // starts the watchdog.
  void registerRoutes(Router& router);

 private:
  const AppOptions options_;
  CurlHttpClient http_;
  SystemResolver resolver_;
  Lifecycle lifecycle_;
  Engine monitor_;
  ConnectionInfo info_;
  SpeedTest speed_;
};
