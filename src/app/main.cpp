#include "app/app.h"
#include "app/command_line.h"
#include "app/unattended.h"
#include "demo/demo_mode.h"
#include "history/history.h"
#include "http/metrics_listener.h"
#include "http/server.h"
#include "platform/browser.h"
#include "platform/exe_dir.h"
#include "platform/instance_lock.h"
#include "platform/stop_signal.h"
#include "platform/system.h"
#include "shell/kept_port.h"
#include "version.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace {

// A second start in the same folder shows the running instance's page
// instead of writing the same files beside it.
int showRunningInstance(bool headless) {
  const int port = keptPort(exeDir());
  if (port == 0) {
    std::printf("OSPRELL LinkWeft is already running from this folder\n");
    std::fflush(stdout);
    return 0;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port);
  std::printf("OSPRELL LinkWeft already running at %s\n", url.c_str());
  std::fflush(stdout);
  if (!headless) openBrowser(url);
  return 0;
}

int refuse(const std::string& text) {
  std::fprintf(stderr, "linkweft: %s\n", text.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--version") {
    useParentConsole();
    useBinaryStandardStreams();
    std::printf("LinkWeft %.*s\n", static_cast<int>(linkweftVersion.size()), linkweftVersion.data());
    std::fflush(stdout);
    return 0;
  }
  useBinaryStandardStreams();
  const auto parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), headlessFromEnvironment());
  if (const auto* error = std::get_if<std::string>(&parsed)) return refuse(*error);
  const CommandLine line = std::get<CommandLine>(parsed);
  if (line.help) {
    useParentConsole();
    std::printf("%s", commandLineHelp().c_str());
    std::fflush(stdout);
    return 0;
  }
  auto prepared = prepareUnattended(line);
  if (const auto* error = std::get_if<std::string>(&prepared)) return refuse(*error);
  UnattendedSetup setup = std::get<UnattendedSetup>(std::move(prepared));

  const InstanceLock instance(exeDir() / "linkweft.lock");
  if (instance.heldElsewhere()) return showRunningInstance(line.headless);
  // Before any other thread: they all inherit the blocked stop signals.
  std::atomic<App*> running{nullptr};
  std::jthread stopSignals;
  if (line.headless) {
    stopSignals = watchStopSignals([&running] {
      if (App* app = running.load()) {
        app->quit();
      } else {
        exitProcess(0);
      }
    });
  }
  returnLargeBlocks();
  FleetMetrics metrics{std::string(linkweftVersion)};
  AppOptions options;
  options.exitProcess = exitProcess;
  options.demoMode = demoModeFromEnvironment();
  options.keepHistory = historyWanted();
  options.headless = line.headless;
  options.monitorTargets = std::move(setup.targets);
  if (!line.metricsHost.empty()) options.metrics = &metrics;
  App app(std::move(options));
  running = &app;
  Router router;
  app.registerRoutes(router);

  HttpServer server(router);
  // The same port as last time when it is free, so that the page keeps its
  // origin and what the browser stored for it.
  if (const auto error = server.listenLoopback(keptPort(exeDir()))) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 2;
  }
  std::unique_ptr<MetricsListener> scrapers;
  if (!line.metricsHost.empty()) {
    scrapers = std::make_unique<MetricsListener>(
        [&metrics](const std::string& accept) {
          const ExpositionFormat format = formatFor(accept);
          return MetricsListener::Answer{contentType(format), metrics.scrape(format)};
        },
        setup.metricsToken);
    if (const auto error = scrapers->start(line.metricsHost, line.metricsPort)) return refuse(*error);
  }
  keepPort(exeDir(), server.port());
  const std::string url = server.address();
  std::printf("OSPRELL LinkWeft running at %s\n", url.c_str());
  std::fflush(stdout);

  std::jthread browser;
  if (line.headless) {
    app.startUnattended(line.games, std::chrono::minutes(line.everyMinutes));
  } else {
    browser = std::jthread([url](std::stop_token token) {
      if (sleepFor(token, std::chrono::milliseconds(300))) openBrowser(url);
    });
  }
  server.serve();
  running = nullptr;
  return 0;
}
