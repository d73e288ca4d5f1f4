// What a headless instance costs a fleet's machine: 22 and then 1,000
// loopback targets probed every second, scraped every 15 s as Prometheus
// would, side by side in one run. Reports CPU share, resident and peak
// memory, and the size of one scrape.
//
//   fleet_bench [seconds]
#include "support/bench_program.h"
#include "support/loopback_ports.h"
#include "support/process_figures.h"

#include <httplib.h>
#include <signal.h>

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Figures {
  double cpuShare = 0;  // of one core
  long residentKb = 0;
  long peakKb = 0;
  size_t scrapeBytes = 0;
};

Figures measure(int targets, int seconds) {
  std::vector<std::unique_ptr<Acceptor>> acceptors;
  std::string lines;
  for (int i = 0; i < targets; ++i) {
    acceptors.push_back(std::make_unique<Acceptor>());
    lines += "127.0.0.1:" + std::to_string(acceptors.back()->port()) + " t" + std::to_string(i) + " custom\n";
  }
  TempFolder folder;
  folder.write("targets.txt", lines);
  const int metricsPort = closedPort();
  ChildProcess program({copiedProgram(LINKWEFT_EXE, folder), "--headless", "--targets",
                        (folder.path() / "targets.txt").string(), "--metrics",
                        "127.0.0.1:" + std::to_string(metricsPort)});
  program.readLine(10s);
  // The first seconds resolve and open every target; the steady state follows.
  std::this_thread::sleep_for(5s);
  const double cpuBefore = cpuSecondsOf(program.pid());
  httplib::Client scraper("127.0.0.1", metricsPort);
  Figures figures;
  for (int elapsed = 0; elapsed < seconds; elapsed += 15) {
    const auto answer = scraper.Get("/metrics");
    if (answer) figures.scrapeBytes = answer->body.size();
    std::this_thread::sleep_for(15s);
  }
  figures.cpuShare = (cpuSecondsOf(program.pid()) - cpuBefore) / seconds;
  figures.residentKb = residentKiBOf(program.pid());
  figures.peakKb = peakKbOf(program.pid());
  kill(program.pid(), SIGTERM);
  program.waitExit(5s);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(15, std::atoi(argv[1])) : 120;
  std::printf("%8s %8s %12s %10s %12s\n", "targets", "cpu %", "resident KB", "peak KB", "scrape B");
  for (const int targets : {22, 1000}) {
    const Figures figures = measure(targets, seconds);
    std::printf("%8d %8.2f %12ld %10ld %12zu\n", targets, figures.cpuShare * 100, figures.residentKb,
                figures.peakKb, figures.scrapeBytes);
    std::fflush(stdout);
  }
  return 0;
}
