#include "app/app.h"
#include "demo/demo_mode.h"
#include "history/history.h"
#include "http/server.h"
#include "platform/browser.h"
#include "platform/system.h"
#include "version.h"

#include <cstdio>
#include <string_view>
#include <thread>

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--version") {
    useParentConsole();
    useBinaryStandardStreams();
    std::printf("LinkWeft %.*s\n", static_cast<int>(linkweftVersion.size()), linkweftVersion.data());
    std::fflush(stdout);
    return 0;
  }
  useBinaryStandardStreams();
  returnLargeBlocks();
  AppOptions options;
  options.exitProcess = exitProcess;
  options.demoMode = demoModeFromEnvironment();
  options.keepHistory = historyWanted();
  App app(std::move(options));
  Router router;
  app.registerRoutes(router);

  HttpServer server(router);
  if (const auto error = server.listenLoopback()) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 2;
  }
  const std::string url = server.address();
  std::printf("OSPRELL LinkWeft running at %s\n", url.c_str());
  std::fflush(stdout);

  std::jthread browser([url](std::stop_token token) {
    if (sleepFor(token, std::chrono::milliseconds(300))) openBrowser(url);
  });
  server.serve();
  return 0;
}
