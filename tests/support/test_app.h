#pragma once
// The whole program in-process on a loopback port, with the outside world
// pointed wherever the test says and process exit recorded instead of done.
#include "app/app.h"
#include "http/server.h"

#include <httplib.h>

#include <atomic>
#include <memory>
#include <thread>

class TestApp {
 public:
  explicit TestApp(AppOptions options = offlineOptions());
  ~TestApp();

  // Endpoints that lead nowhere: nothing leaves the machine.
  static AppOptions offlineOptions();

  httplib::Client client() const;
  int port() const { return server_->port(); }
  int exitStatus() const { return exitStatus_; }

 private:
  std::atomic<int> exitStatus_{-1};
  std::unique_ptr<App> app_;
  Router router_;
  std::unique_ptr<HttpServer> server_;
  std::thread serving_;
};
