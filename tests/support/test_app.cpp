/*
 * Runs the whole program inside the test process. The constructor builds the app, lets it register
 * its routes, then serves them from a second thread, returning once the server reports that it is
 * serving. Clients reach it over loopback HTTP.
 */
#include "support/test_app.h"

#include "support/fake_http_server.h"
#include "support/temp_folder.h"

AppOptions TestApp::offlineOptions() {
  // Nothing listens on a closed port, so connections fail at once instead of waiting for a
  // timeout.
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(closedPort());
  AppOptions options;
  options.endpoints.ipEchoUrls = {nowhere + "/?format=json", nowhere + "/json"};
  options.endpoints.localProbeAddress = "127.0.0.1";
  options.monitorTargets = {};  // never the default hosts
  for (auto& source : options.endpoints.speedSources) {
    source.url = nowhere + "/file";
    if (!source.upload.empty()) source.upload = nowhere + "/upload";
  }
  options.endpoints.steamApiBase = nowhere;
  for (auto& base : options.endpoints.steamImageBases) base = nowhere + "/apps/%d/";
  // Never the build folder: caches and pictures go to a folder of this run.
  static const TempFolder exeFolder;
  options.exeFolder = exeFolder.path();
  return options;
}

TestApp::TestApp(AppOptions options) {
  options.exitProcess = [this](int status) { exitStatus_ = status; };
  app_ = std::make_unique<App>(std::move(options));
  app_->registerRoutes(router_);
  server_ = std::make_unique<HttpServer>(router_);
  // Port 0 lets the system pick a free one.
  server_->listenLoopback(0);
  serving_ = std::thread([this] { server_->serve(); });
  while (!server_->serving()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestApp::~TestApp() {
  // Stop comes before join: the thread is inside serve() until then.
  server_->stop();
  serving_.join();
}

httplib::Client TestApp::client() const {
  httplib::Client client("127.0.0.1", server_->port());
  client.set_read_timeout(std::chrono::seconds(30));
  return client;
}
