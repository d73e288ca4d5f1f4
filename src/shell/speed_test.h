#pragma once
// The download speed test: about ten seconds of download from one public
// test-file server, counted in megabits per second, and how much the delay to
// that server grows while the download keeps the line busy.
#include "base/endpoints.h"
#include "base/json.h"
#include "net/http_client.h"
#include "net/resolver.h"
#include "shell/bloat_grade.h"
#include "shell/load_probe.h"
#include "shell/router.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct SpeedResult {
  std::string Server;
  double Mbps = 0;
  int64_t Bytes = 0;
  double Secs = 0;
  std::string Error;
  std::optional<LoadLatency> Load;  // left out of the answer when empty
};
Json toJson(const SpeedResult& result);

// Megabits (10^6 bits) per second to one decimal; 0 when no time passed.
double megabitsPerSecond(int64_t bytes, double elapsedSeconds);

// How the delay to the speed source is watched during a test.
struct LoadProbing {
  LoadProbe::Ping ping;  // none: no latency figures
  Resolver* resolver = nullptr;
  std::chrono::milliseconds idle = std::chrono::seconds(2);  // before the download starts
  std::chrono::milliseconds every = std::chrono::milliseconds(200);
  std::chrono::milliseconds limit = std::chrono::seconds(2);  // per probe
};

class SpeedTest {
 public:
  // window: how long the body is read; deadline: the whole exchange.
  SpeedTest(HttpClient& http, std::vector<SpeedSource> sources, LoadProbing probing,
            std::chrono::milliseconds window = std::chrono::seconds(10),
            std::chrono::milliseconds deadline = std::chrono::seconds(12));

  // Called as each test ends with its result and its start in Unix seconds.
  using TestEnded = std::function<void(const SpeedResult& result, int64_t started)>;
  // Set while wiring, before the first test.
  void onTestEnded(TestEnded hook) { testEnded_ = std::move(hook); }

  SpeedResult speedTest(const std::string& name);
  void registerRoutes(Router& router);

 private:
  // Null when the source's host cannot be probed.
  std::unique_ptr<LoadProbe> startProbe(const std::string& url);
  SpeedResult measure(const SpeedSource& source);

  HttpClient& http_;
  const std::vector<SpeedSource> sources_;
  const LoadProbing probing_;
  const std::chrono::milliseconds window_;
  const std::chrono::milliseconds deadline_;
  TestEnded testEnded_;
};
