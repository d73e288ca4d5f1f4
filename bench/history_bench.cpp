// What keeping history costs, and how fast it answers.
//
//   history_bench [seconds-light] [seconds-heavy] [days]
//
// 1. Two instances of the real executable side by side for the same time,
//    each in a folder of its own, both monitoring 22 loopback targets every
//    second: one keeping history, one with LINKWEFT_NO_HISTORY=1. Reports the
//    CPU time of each and the difference as a share of one core.
// 2. 1,000 targets every 200 ms, with history and then without: probes made
//    against probes scheduled.
// 3. In process: the store's own writer fed a simulated month of 22 targets
//    (one attempt a second each, an outage a day, sixteen lab runs a day),
//    faster than real time. Reports the writer's time, the file size per day
//    and the answer times of the 30-day series, the hour-of-day rows and the
//    list of runs.
#include "base/clock.h"
#include "history/history.h"
#include "support/bench_program.h"
#include "support/temp_folder.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;


void lightLoad(int seconds) {
  std::vector<std::unique_ptr<Acceptor>> acceptors;
  for (int i = 0; i < 4; ++i) acceptors.push_back(std::make_unique<Acceptor>());
  TempFolder withFolder;
  TempFolder withoutFolder;
  Instance with(copiedProgram(LINKWEFT_EXE, withFolder));
  Instance without(copiedProgram(LINKWEFT_EXE, withoutFolder), {"LINKWEFT_NO_HISTORY=1"});
  for (Instance* instance : {&with, &without}) {
    for (int i = 0; i < 22; ++i) instance->add(acceptors[i % 4]->port(), "t" + std::to_string(i));
  }
  const double withStart = with.cpuSeconds();
  const double withoutStart = without.cpuSeconds();
  with.get("/api/start");
  without.get("/api/start");
  for (int s = 0; s < seconds; ++s) {
    std::this_thread::sleep_for(1s);
    if (s % 10 == 0) {
      with.keepAlive();
      without.keepAlive();
    }
  }
  const double withCpu = with.cpuSeconds() - withStart;
  const double withoutCpu = without.cpuSeconds() - withoutStart;
  const auto status = nlohmann::json::parse(with.get("/api/history/status")->body);
  std::printf("22 targets at 1 s for %d s, two instances side by side\n", seconds);
  std::printf("  cpu  with history %.2f s  without %.2f s  -> history costs %.3f %% of one core\n", withCpu,
              withoutCpu, (withCpu - withoutCpu) / seconds * 100);
  std::printf("  history file %lld bytes\n", static_cast<long long>(status["bytes"].get<int64_t>()));
}

double heavyRun(int seconds, bool history) {
  std::vector<std::unique_ptr<Acceptor>> acceptors;
  for (int i = 0; i < 8; ++i) acceptors.push_back(std::make_unique<Acceptor>());
  TempFolder folder;
  Instance busy(copiedProgram(LINKWEFT_EXE, folder), history ? std::vector<std::string>{} : std::vector<std::string>{"LINKWEFT_NO_HISTORY=1"});
  for (int i = 0; i < 1000; ++i) busy.add(acceptors[i % 8]->port(), "t" + std::to_string(i));
  httplib::Client client("127.0.0.1", busy.port);
  client.Post("/api/config", R"({"Interval":200,"Timeout":2000})", "application/json");
  busy.get("/api/start");
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::seconds(seconds)) {
    std::this_thread::sleep_for(1s);
    busy.keepAlive();
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  busy.get("/api/stop");
  std::this_thread::sleep_for(2500ms);
  const auto state = nlohmann::json::parse(busy.get("/api/state")->body);
  long sent = 0;
  for (const auto& stat : state["stats"]) sent += stat["sent"].get<long>();
  return sent / (1000.0 * (elapsed / 0.2 + 1)) * 100;
}

void heavyLoad(int seconds) {
  const double with = heavyRun(seconds, true);
  const double without = heavyRun(seconds, false);
  std::printf("1000 targets at 200 ms for %d s, one instance after the other\n", seconds);
  std::printf("  probes made of those scheduled: with history %.1f %%, without %.1f %%\n", with, without);
}

template <typename Work>
double millisecondsOf(Work work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void simulatedMonth(int days) {
  TempFolder folder;
  std::atomic<int64_t> clock = (unixSeconds() - int64_t{days} * 86400) / 86400 * 86400 * 1000;
  const int64_t first = clock / 1000;
  HistoryOptions options;
  options.file = folder.path() / "history.db";
  options.unixMillis = [&clock] { return clock.load(); };
  options.place = [] { return Place{"203.0.113.7", "192.168.1.20"}; };
  History history(options);
  HistoryWriter& writer = *history.writer();
  writer.sync();

  const std::string state(6000, 's');  // about the size of a game test's state
  double writerMs = 0;
  double feedMs = 0;
  for (int day = 0; day < days; ++day) {
    for (int hour = 0; hour < 24; ++hour) {
      feedMs += millisecondsOf([&] {
        for (int second = 0; second < 3600; ++second) {
          const int64_t at = (first + (int64_t{day} * 24 + hour) * 3600 + second) * 1000;
          for (int target = 0; target < 22; ++target) {
            // Evenings are slower; target 0 fails for a minute at 21:00 each day.
            const bool failing = target == 0 && hour == 21 && second < 60;
            const double ms = 10 + target + (hour >= 19 && hour <= 23 ? 25 : 0) + (second % 7);
            writer.monitorProbe({"10.0.0." + std::to_string(target) + ":443", "t" + std::to_string(target), "game",
                                 at, failing ? "timeout" : "", ms});
          }
        }
      });
      if (hour % 3 == 0) {
        for (int run = 0; run < 2; ++run) {
          const int64_t ended = first + (int64_t{day} * 24 + hour) * 3600 + run * 60;
          writer.run({"game", run == 0 ? "cs2" : "dota2", ended - 20, ended, false, "Frankfurt 42 ms A", state});
        }
      }
      clock = (first + (int64_t{day} * 24 + hour + 1) * 3600 + 3) * 1000;
      writerMs += millisecondsOf([&] { writer.sync(); });
    }
  }
  const int64_t now = clock / 1000;
  HistoryReader& reader = *history.reader();
  const TimeRange month{now - int64_t{days} * 86400, now};
  double seriesMs = 1e9;
  double hoursMs = 1e9;
  double runsMs = 1e9;
  size_t points = 0;
  for (int round = 0; round < 5; ++round) {
    seriesMs = std::min(seriesMs, millisecondsOf([&] { points = reader.series("10.0.0.3:443", month).text().size(); }));
    hoursMs = std::min(hoursMs, millisecondsOf([&] { reader.hours("10.0.0.3:443", month); }));
    runsMs = std::min(runsMs, millisecondsOf([&] { reader.runs("", "", 100); }));
  }
  const auto size = fs::file_size(options.file);
  const double realSeconds = days * 86400.0;
  std::printf("%d simulated days of 22 targets at 1 s, 16 lab runs a day\n", days);
  std::printf("  writer %.0f ms (%.4f %% of one core in real time), feeding the minute book %.0f ms (%.4f %%)\n",
              writerMs, writerMs / 1000 / realSeconds * 100, feedMs, feedMs / 1000 / realSeconds * 100);
  std::printf("  file %.1f MB, %.2f MB a day\n", size / 1e6, size / 1e6 / days);
  std::printf("  best of 5: %d-day series of one target %.1f ms (%zu bytes), hour-of-day rows %.1f ms, "
              "100 newest runs %.1f ms\n",
              days, seriesMs, points, hoursMs, runsMs);
}

}  // namespace

int main(int argc, char** argv) {
  const int light = argc > 1 ? std::atoi(argv[1]) : 180;
  const int heavy = argc > 2 ? std::atoi(argv[2]) : 30;
  const int days = argc > 3 ? std::atoi(argv[3]) : 30;
  if (days > 0) simulatedMonth(days);
  if (light > 0) lightLoad(light);
  if (heavy > 0) heavyLoad(heavy);
}
