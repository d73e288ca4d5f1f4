#pragma once
// The download speed test: about ten seconds of download from one public
// test-file server, counted in megabits per second.
#include "base/endpoints.h"
#include "base/json.h"
#include "net/http_client.h"
#include "shell/router.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct SpeedResult {
  std::string Server;
  double Mbps = 0;
  int64_t Bytes = 0;
  double Secs = 0;
  std::string Error;
};
Json toJson(const SpeedResult& result);

// Megabits (10^6 bits) per second to one decimal; 0 when no time passed.
double megabitsPerSecond(int64_t bytes, double elapsedSeconds);

class SpeedTest {
 public:
  // window: how long the body is read; deadline: the whole exchange.
  SpeedTest(HttpClient& http, std::vector<SpeedSource> sources,
            std::chrono::milliseconds window = std::chrono::seconds(10),
            std::chrono::milliseconds deadline = std::chrono::seconds(12));

  SpeedResult speedTest(const std::string& name);
  void registerRoutes(Router& router);

 private:
  HttpClient& http_;
  const std::vector<SpeedSource> sources_;
  const std::chrono::milliseconds window_;
  const std::chrono::milliseconds deadline_;
};
