// A pre-check of the game with the most regions, once in demo mode over HTTP
// and once in-process against loopback beacons and ports: CPU share, datagrams
// and base probes sent against the pacing's ideal (2.5 and 2 per region per
// second), and the state answer's size and time during the run.
//
//   pre_bench [secs]      (120 by default)
#include "catalog/catalog.h"
#include "lab/network_probes.h"
#include "lab/pre_engine.h"
#include "net/tcp_ping.h"
#include "support/loopback_ports.h"
#include "support/scripted_resolver.h"
#include "support/test_app.h"
#include "support/udp_echo.h"

#include <sys/resource.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;
using nlohmann::json;

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(share * values.size()))];
}

struct Totals {
  int64_t datagrams = 0;
  int64_t baseProbes = 0;
};

Totals totalsOf(const json& run) {
  Totals totals;
  for (const json& server : run["servers"]) {
    totals.datagrams += server["udp"]["sent"].get<int64_t>();
    totals.baseProbes += server["base"]["sent"].get<int64_t>();
  }
  return totals;
}

// Polls the state every 500 ms, as the page does, until the run has ended.
json pollUntilEnd(const std::string& id, const std::function<std::string()>& state, const char* label) {
  std::vector<double> times;
  std::vector<double> sizes;
  json run;
  const double cpuBefore = cpuSeconds();
  const auto begin = Clock::now();
  for (;;) {
    const auto asked = Clock::now();
    const std::string text = state();
    times.push_back(Ms(Clock::now() - asked).count());
    sizes.push_back(static_cast<double>(text.size()));
    run = json::parse(text)[id];
    if (run["running"] == false) break;
    std::this_thread::sleep_for(500ms);
  }
  const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
  std::printf("%s: CPU %.2f %% of one core over %.1f s; state polled %zu times: size median %.0f B, max %.0f B; "
              "time median %.3f ms, p95 %.3f ms, max %.3f ms\n",
              label, 100 * (cpuSeconds() - cpuBefore) / wall, wall, times.size(), percentile(sizes, 0.5),
              *std::max_element(sizes.begin(), sizes.end()), percentile(times, 0.5), percentile(times, 0.95),
              *std::max_element(times.begin(), times.end()));
  return run;
}

void report(const json& run, int64_t secs, const char* label) {
  const Totals totals = totalsOf(run);
  const double regions = static_cast<double>(run["servers"].size());
  const double idealDatagrams = 2.5 * regions * static_cast<double>(secs);
  const double idealProbes = 2.0 * regions * static_cast<double>(secs);
  std::printf("%s: %.0f regions, %lld datagrams (ideal %.0f, ratio %.3f), %lld base probes (ideal %.0f, ratio %.3f)\n",
              label, regions, static_cast<long long>(totals.datagrams), idealDatagrams,
              static_cast<double>(totals.datagrams) / idealDatagrams, static_cast<long long>(totals.baseProbes),
              idealProbes, static_cast<double>(totals.baseProbes) / idealProbes);
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t secs = argc > 1 ? std::atoll(argv[1]) : 120;
  std::string biggest;
  size_t most = 0;
  for (const Game& game : games()) {
    if (game.SteamApp == 0 && game.Regions.size() > most) {
      most = game.Regions.size();
      biggest = game.ID;
    }
  }
  std::printf("pre-check of %s (%zu regions) for %lld s\n", biggest.c_str(), most, static_cast<long long>(secs));

  {
    AppOptions options = TestApp::offlineOptions();
    options.demoMode = true;
    TestApp app(options);
    auto client = app.client();
    client.Post("/api/pre/start", R"({"game":")" + biggest + R"(","secs":)" + std::to_string(secs) + "}",
                "application/json");
    const json run = pollUntilEnd(biggest, [&] { return client.Get("/api/pre/state")->body; }, "demo, over HTTP");
    report(run, secs, "demo, over HTTP");
  }

  // Every region's beacon is a loopback echo and its base a loopback port.
  UdpEcho beacon("127.0.0.1", 0, UdpEcho::Mode::answer);
  OpenPort base;
  ScriptedResolver resolver;
  Game game = *findGame(biggest);
  Endpoints beacons;
  beacons.beaconPort = beacon.port();
  NetworkProbes with;
  for (Region& region : game.Regions) {
    region.Port = base.port();
    resolver.answers[region.Host] = {"127.0.0.1"};
    resolver.answers[beaconHost(beacons, region.Code)] = {"127.0.0.1"};
  }
  with.tcpPing = [](const std::string& ip, int port, std::chrono::nanoseconds limit) {
    return tcpPing(ip, port, limit);
  };
  with.icmpSupported = [] { return false; };
  with.resolver = &resolver;
  LabProbes probes = networkProbes(with);
  probes.games = [&] { return std::vector<Game>{game}; };
  PreEngine engine(
      probes, [](const Game& game, std::stop_token) { return RegionList{game.Regions, "", ""}; }, beacons);
  engine.start(biggest, secs, {});
  const json run = pollUntilEnd(biggest, [&] { return engine.state().text(); }, "loopback, in-process");
  report(run, secs, "loopback, in-process");
  std::printf("loopback beacon received %d datagrams\n", beacon.received());
  return 0;
}
