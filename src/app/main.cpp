#include "app/app.h"
#include "demo/demo_mode.h"
#include "history/history.h"
#include "http/server.h"
#include "platform/browser.h"
#include "platform/exe_dir.h"
#include "platform/instance_lock.h"
#include "platform/system.h"
#include "shell/kept_port.h"
#include "version.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

namespace {

// A second start in the same folder shows the running instance's page
// instead of writing the same files beside it.
int showRunningInstance() {
  const int port = keptPort(exeDir());
  if (port == 0) {
    std::printf("OSPRELL LinkWeft is already running from this folder\n");
    std::fflush(stdout);
    return 0;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port);
  std::printf("OSPRELL LinkWeft already running at %s\n", url.c_str());
  std::fflush(stdout);
  openBrowser(url);
  return 0;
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
  const InstanceLock instance(exeDir() / "linkweft.lock");
  if (instance.heldElsewhere()) return showRunningInstance();
  returnLargeBlocks();
  AppOptions options;
  options.exitProcess = exitProcess;
  options.demoMode = demoModeFromEnvironment();
  options.keepHistory = historyWanted();
  App app(std::move(options));
  Router router;
  app.registerRoutes(router);

  HttpServer server(router);
  // The same port as last time when it is free, so that the page keeps its
  // origin and what the browser stored for it.
  if (const auto error = server.listenLoopback(keptPort(exeDir()))) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 2;
  }
  keepPort(exeDir(), server.port());
  const std::string url = server.address();
  std::printf("OSPRELL LinkWeft running at %s\n", url.c_str());
  std::fflush(stdout);

  std::jthread browser([url](std::stop_token token) {
    if (sleepFor(token, std::chrono::milliseconds(300))) openBrowser(url);
  });
  server.serve();
  return 0;
}
