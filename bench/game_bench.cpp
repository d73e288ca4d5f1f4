// A game test of all 13 games in demo mode, in-process with offline endpoints:
// wall time against the ideal that the spacing implies, and "/api/gt/state"
// answer sizes and times while it runs.
//
//   game_bench [pings]      (pings of the start request; "all" halves it, at least 4)
#include "catalog/catalog.h"
#include "demo/demo_tables.h"
#include "support/test_app.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr double launchGap = 120;
constexpr double probeGap = 180;
constexpr double demoProbe = 40;
constexpr int slots = 4;

// One game's duration when every wait is exactly as long as specified.
double idealGame(int servers, int probes) {
  const double server = probes * (demoProbe + probeGap);
  std::vector<double> freeAt(slots, 0);
  double launch = 0;
  double end = 0;
  for (int i = 0; i < servers; ++i) {
    auto slot = std::min_element(freeAt.begin(), freeAt.end());
    launch = std::max(i == 0 ? 0 : launch + launchGap, *slot);
    *slot = launch + server;
    end = std::max(end, *slot);
  }
  return end;
}

double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(share * values.size()))];
}

}  // namespace

int main(int argc, char** argv) {
  const int pings = argc > 1 ? std::atoi(argv[1]) : 10;
  const int probes = std::max(4, pings / 2);

  double ideal = 0;
  int servers = 0;
  for (const Game& game : games()) {
    const int count = game.SteamApp > 0 ? static_cast<int>(demoValve().size()) : static_cast<int>(game.Regions.size());
    servers += count;
    ideal += idealGame(count, probes);
  }

  AppOptions options = TestApp::offlineOptions();
  options.demoMode = true;
  TestApp app(options);
  auto client = app.client();

  const auto begin = Clock::now();
  client.Post("/api/gt/start", R"({"game":"*","pings":)" + std::to_string(pings) + "}", "application/json");
  std::vector<double> times;
  std::vector<double> sizes;
  size_t finalSize = 0;
  for (;;) {
    const auto asked = Clock::now();
    const auto answer = client.Get("/api/gt/state");
    const double took = Ms(Clock::now() - asked).count();
    if (!answer) {
      std::fprintf(stderr, "state request failed\n");
      return 1;
    }
    times.push_back(took);
    sizes.push_back(static_cast<double>(answer->body.size()));
    if (nlohmann::json::parse(answer->body)["running"] == false) {
      finalSize = answer->body.size();
      break;
    }
    std::this_thread::sleep_for(100ms);
  }
  const double wall = Ms(Clock::now() - begin).count();

  std::printf("all 13 games in demo mode: %d servers, %d probes each\n", servers, probes);
  std::printf("wall time %.0f ms, ideal %.0f ms (launches %.0f ms apart, %.0f ms pauses, %.0f ms probes): ratio %.3f\n",
              wall, ideal, launchGap, probeGap, demoProbe, wall / ideal);
  std::printf("/api/gt/state polled %zu times every 100 ms: size median %.0f B, final %zu B; "
              "time median %.2f ms, p95 %.2f ms, max %.2f ms\n",
              times.size(), percentile(sizes, 0.5), finalSize, percentile(times, 0.5), percentile(times, 0.95),
              *std::max_element(times.begin(), times.end()));
  return 0;
}
