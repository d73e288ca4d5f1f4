#pragma once
// The process-wide instances, built once in start-up order, and the route table.
#include "base/endpoints.h"
#include "catalog/art_cache.h"
#include "catalog/region_source.h"
#include "catalog/relay_regions.h"
#include "demo/demo_probes.h"
#include "demo/demo_random.h"
#include "history/history.h"
#include "http/heavy_limit.h"
#include "http/router.h"
#include "lab/game_engine.h"
#include "lab/lab_probes.h"
#include "lab/lab_stops.h"
#include "lab/pre_engine.h"
#include "lab/route_engine.h"
#include "lab/stab_engine.h"
#include "lab/watch_engine.h"
#include "metrics/fleet_metrics.h"
#include "monitor/default_targets.h"
#include "monitor/monitor_engine.h"
#include "net/http_client.h"
#include "net/resolver.h"
#include "platform/exe_dir.h"
#include "platform/warning_sound.h"
#include "shell/connection_info.h"
#include "shell/lifecycle.h"
#include "speed/speed_test.h"

#include <chrono>
#include <filesystem>
#include <memory>

struct AppOptions {
  Endpoints endpoints;
  Lifecycle::ExitFunction exitProcess;
  // How long each direction of the speed test moves data.
  std::chrono::milliseconds speedWindow = std::chrono::seconds(10);
  // How long a direction may go on when its line is not yet saturated.
  std::chrono::milliseconds speedLongest = std::chrono::seconds(15);
  // Probing of the line's delay before the download starts.
  std::chrono::milliseconds speedIdle = std::chrono::seconds(2);
  std::vector<Target> monitorTargets = defaultTargets();
  MonitorEngine::Options monitor;
  // Holds the caches and the user's pictures.
  std::filesystem::path exeFolder = exeDir();
  // Demo mode: synthetic probes for the game lab (from LINKWEFT_DEMO in the program).
  bool demoMode = false;
  // history.db in exeFolder (LINKWEFT_NO_HISTORY in the program turns it off).
  bool keepHistory = true;
  // The match watch's pace, and the alert it sounds.
  WatchTiming watch;
  std::function<void()> warningSound = playWarningSound;
  // Unattended: no page watchdog; the monitor starts at once.
  bool headless = false;
  // Fed with every monitor attempt and game test when set; outlives the App.
  FleetMetrics* metrics = nullptr;
};

class App {
 public:
  explicit App(AppOptions options);

  // Registers every route in table order; registering the lifecycle routes
  // starts the watchdog.
  void registerRoutes(Router& router);

  // Headless: starts the monitor, and a server test of the games every
  // period while none runs.
  void startUnattended(const std::vector<std::string>& scheduledGames, std::chrono::minutes period);
  // Ends the process soon, the history written first.
  void quit() { lifecycle_.quitSoon(); }

 private:
  std::optional<HistoryOptions> historyOptions();

  const AppOptions options_;
  const std::unique_ptr<HttpClient> http_ = makeSystemHttpClient();
  SystemResolver resolver_;
  ArtCache art_;
  DemoRandom demoRandom_;
  DemoProbes demo_;
  Lifecycle lifecycle_;
  ConnectionInfo info_;
  History history_;  // after what its records name, before everything that hands it records
  HeavyLimit heavy_{2};  // the history's reports, exports and long series
  MonitorEngine monitor_;
  SpeedTest speed_;
  ValveRegions valve_;
  RegionSource regions_;
  LabStops labStops_;
  const LabProbes probes_;
  GameEngine game_;
  PreEngine pre_;
  StabEngine stab_;
  RouteEngine route_;
  WatchEngine watch_;
  std::jthread schedule_;  // last: its task starts the engines above
};
