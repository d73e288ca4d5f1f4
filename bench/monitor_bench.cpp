// The live monitor's cost and schedule, measured on the real executable with
// loopback targets only.
//
//   monitor_bench [seconds-light] [seconds-heavy]
//
// 1. Two instances side by side for the same time: one idle, one monitoring
//    22 targets every second. Reports CPU time and peak resident memory.
// 2. One instance monitoring 1,000 targets every 200 ms: probes made against
//    probes scheduled, and "/api/state" answer times while it runs.
#include "support/bench_program.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void lightLoad(int seconds) {
  std::vector<std::unique_ptr<Acceptor>> acceptors;
  for (int i = 0; i < 4; ++i) acceptors.push_back(std::make_unique<Acceptor>());
  TempFolder idleFolder;
  TempFolder busyFolder;
  Instance idle(copiedProgram(LINKWEFT_EXE, idleFolder));
  Instance busy(copiedProgram(LINKWEFT_EXE, busyFolder));
  for (int i = 0; i < 22; ++i) busy.add(acceptors[i % 4]->port(), "t" + std::to_string(i));
  const double idleStart = idle.cpuSeconds();
  const double busyStart = busy.cpuSeconds();
  busy.get("/api/start");
  for (int s = 0; s < seconds; ++s) {
    std::this_thread::sleep_for(1s);
    if (s % 10 == 0) {
      idle.keepAlive();
      busy.keepAlive();
    }
  }
  const double idleCpu = idle.cpuSeconds() - idleStart;
  const double busyCpu = busy.cpuSeconds() - busyStart;
  const auto state = nlohmann::json::parse(busy.get("/api/state")->body);
  long sent = 0;
  double avgSum = 0;
  for (const auto& stat : state["stats"]) {
    sent += stat["sent"].get<long>();
    avgSum += stat["avg"].get<double>();
  }
  std::printf("22 targets at 1 s for %d s (side by side with an idle instance)\n", seconds);
  std::printf("  cpu  idle %.3f s  monitoring %.3f s  -> monitoring costs %.3f %% of one core\n", idleCpu, busyCpu,
              (busyCpu - idleCpu) / seconds * 100);
  std::printf("  peak resident  idle %ld kB  monitoring %ld kB\n", idle.peakKb(), busy.peakKb());
  std::printf("  probes made %ld of %d scheduled, mean of the average connect times %.2f ms\n", sent,
              22 * (seconds + 1), avgSum / state["stats"].size());
}

void heavyLoad(int seconds) {
  std::vector<std::unique_ptr<Acceptor>> acceptors;
  for (int i = 0; i < 8; ++i) acceptors.push_back(std::make_unique<Acceptor>());
  Instance busy(LINKWEFT_EXE);
  for (int i = 0; i < 1000; ++i) busy.add(acceptors[i % 8]->port(), "t" + std::to_string(i));
  busy.get("/api/config");  // stops; below sets 200 ms
  httplib::Client client("127.0.0.1", busy.port);
  client.Post("/api/config", R"({"Interval":200,"Timeout":2000})", "application/json");
  const double cpuStart = busy.cpuSeconds();
  busy.get("/api/start");
  const auto start = Clock::now();
  std::vector<double> answerMs;
  size_t answerBytes = 0;
  while (Clock::now() - start < std::chrono::seconds(seconds)) {
    const auto asked = Clock::now();
    auto result = busy.get("/api/state");
    answerMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
    if (std::getenv("BENCH_VERBOSE")) std::printf("    %.1f ms\n", answerMs.back());
    answerBytes = result ? result->body.size() : 0;
    std::this_thread::sleep_for(800ms);
    busy.keepAlive();
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  busy.get("/api/stop");
  const double cpu = busy.cpuSeconds() - cpuStart;
  std::this_thread::sleep_for(2500ms);
  const auto state = nlohmann::json::parse(busy.get("/api/state")->body);
  long sent = 0;
  long timeouts = 0;
  double avgSum = 0;
  for (const auto& stat : state["stats"]) {
    sent += stat["sent"].get<long>();
    timeouts += stat["timeouts"].get<long>();
    avgSum += stat["avg"].get<double>();
  }
  const double scheduled = 1000.0 * (elapsed / 0.2 + 1);
  std::sort(answerMs.begin(), answerMs.end());
  std::printf("1000 targets at 200 ms for %.1f s\n", elapsed);
  std::printf("  probes made %ld of %.0f scheduled (%.1f %%), %ld timed out\n", sent, scheduled,
              sent / scheduled * 100, timeouts);
  std::printf("  /api/state answer: median %.1f ms, 90th percentile %.1f ms, worst %.1f ms over %zu requests, %zu bytes\n",
              answerMs[answerMs.size() / 2], answerMs[answerMs.size() * 9 / 10], answerMs.back(), answerMs.size(),
              answerBytes);
  std::printf("  cpu %.2f s (%.0f %% of one core), peak resident %ld kB\n", cpu, cpu / elapsed * 100, busy.peakKb());
  std::printf("  mean of the targets' average connect times: %.2f ms\n", avgSum / state["stats"].size());
}

}  // namespace

int main(int argc, char** argv) {
  const int light = argc > 1 ? std::atoi(argv[1]) : 60;
  const int heavy = argc > 2 ? std::atoi(argv[2]) : 30;
  if (light > 0) lightLoad(light);
  if (heavy > 0) heavyLoad(heavy);
}
