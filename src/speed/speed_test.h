#pragma once
// The speed test: the delay to one public test server while the line is idle,
// then about ten seconds of download and, where the server takes it, of
// upload, each over as many parallel streams as saturate the line (up to
// sixteen), with the delay watched all along. One test at a time runs in the background; its state is read while
// it runs.
#include "base/endpoints.h"
#include "base/json.h"
#include "base/run_tasks.h"
#include "net/http_client.h"
#include "net/resolver.h"
#include "speed/load_probe.h"
#include "speed/speed_figures.h"
#include "speed/speed_result.h"
#include "speed/transfer_streams.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
  // window: how long each direction moves data; longest: how long it may go
  // on while its line is not yet saturated (never shorter than window).
  SpeedTest(HttpClient& http, std::vector<SpeedSource> sources, LoadProbing probing,
            std::chrono::milliseconds window = std::chrono::seconds(10),
            std::chrono::milliseconds longest = std::chrono::seconds(15));
  SpeedTest(const SpeedTest&) = delete;
  SpeedTest& operator=(const SpeedTest&) = delete;

  // Called as each test ends (finished or stopped) with its result and its
  // start in Unix seconds, outside the engine's lock.
  using RunEnded = std::function<void(const SpeedResult& result, int64_t started)>;
  // Set while wiring, before the first test.
  void onRunEnded(RunEnded hook) { runEnded_ = std::move(hook); }

  // Stops any test and starts one with the named source; false (nothing
  // changed) for a name that is not a source.
  bool start(const std::string& name);
  // Ends the running test, every stream at once, without waiting for it.
  void stop();
  // The "/api/speed/state" answer.
  Json state();
  // Runs a test with the named source (the first for an unknown name) and
  // answers when it ends.
  SpeedResult speedTest(const std::string& name);
  const std::vector<SpeedSource>& sources() const { return sources_; }

 private:
  struct Point {
    double t = 0;
    double down = 0;
    double up = 0;
    int streams = 0;  // open at that moment
  };
  // One test as the state shows it; written under mu_.
  struct Run {
    std::string src;
    SteadyClock::time_point start;
    int64_t started = 0;  // Unix seconds
    bool running = true;
    std::string phase;
    double elapsed = 0;  // once ended
    std::optional<double> mbps;
    std::optional<double> upMbps;
    std::vector<Point> series;
    std::vector<LoadPing> pings;
    SpeedResult result;  // figures filled in as each phase ends
    bool downDone = false;
    bool ended = false;  // the result is final and handed on
  };

  std::shared_ptr<Run> begin(const SpeedSource& source);
  void runTest(std::stop_token token, const std::shared_ptr<Run>& run, const SpeedSource& source);
  // Null when the source's host cannot be probed.
  std::unique_ptr<LoadProbe> startProbe(const std::string& url, const std::shared_ptr<Run>& run,
                                        std::stop_token token);
  // One direction over the window; span gets the part whose probes count.
  Transfer transfer(std::stop_token token, Run& run, TransferStreams::Way way, const std::string& url,
                    std::optional<LoadedSpan>& span);
  void setPhase(Run& run, LoadProbe* probe, const char* phase);

  HttpClient& http_;
  const std::vector<SpeedSource> sources_;
  const LoadProbing probing_;
  const std::chrono::milliseconds window_;
  const std::chrono::milliseconds longest_;
  RunEnded runEnded_;

  std::mutex mu_;
  std::condition_variable ended_;
  std::shared_ptr<Run> run_;
  RunTasks tasks_;  // last: its runs use everything above
};
