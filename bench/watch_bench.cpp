// The match watch's cost on the real executable in demo mode (synthetic
// probes: nothing is sent), side by side with an idle instance.
//
//   watch_bench [seconds]      (default 120)
//
// Reports each instance's CPU time over the same period, what the watch costs
// as a share of one core against its goal of 0.3 %, and the probes it made.
#include "support/bench_program.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr double goalPercent = 0.3;

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 120;
  // One instance runs per folder: each has a copy of its own.
  const TempFolder idleFolder;
  const TempFolder watchingFolder;
  Instance idle(copiedProgram(LINKWEFT_EXE, idleFolder), {"LINKWEFT_DEMO=1", "LINKWEFT_NO_HISTORY=1"});
  Instance watching(copiedProgram(LINKWEFT_EXE, watchingFolder), {"LINKWEFT_DEMO=1", "LINKWEFT_NO_HISTORY=1"});
  httplib::Client client("127.0.0.1", watching.port);
  client.Post("/api/wt/start", R"({"game":"valorant","region":"eu-central-1","hours":1})", "application/json");
  // Its start (names, trace, references) is not the steady cost measured.
  std::this_thread::sleep_for(3s);
  const double idleStart = idle.cpuSeconds();
  const double watchStart = watching.cpuSeconds();
  for (int s = 1; s <= seconds; ++s) {
    std::this_thread::sleep_for(1s);
    if (s % 10 == 0) {
      idle.keepAlive();
      watching.keepAlive();
    }
  }
  const double idleCpu = idle.cpuSeconds() - idleStart;
  const double watchCpu = watching.cpuSeconds() - watchStart;
  const auto state = nlohmann::json::parse(watching.get("/api/wt/state")->body);
  long probes = 0;
  for (const auto& series : state["series"]) {
    for (const auto& bucket : series["buckets"]) probes += bucket["n"].get<long>();
  }
  const double share = (watchCpu - idleCpu) / seconds * 100;
  std::printf("a watch of valorant for %d s (demo probes), side by side with an idle instance\n", seconds);
  std::printf("  cpu  idle %.3f s  watching %.3f s  -> the watch costs %.3f %% of one core (goal under %.1f %%, %.2f of it)\n",
              idleCpu, watchCpu, share, goalPercent, share / goalPercent);
  std::printf("  peak resident  idle %ld kB  watching %ld kB\n", idle.peakKb(), watching.peakKb());
  std::printf("  probes in the last 10 minutes: %ld; incidents: %zu\n", probes, state["incidents"].size());
  return 0;
}
