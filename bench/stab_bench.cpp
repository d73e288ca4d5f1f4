// A long stability test in-process: 15 loopback regions probed by ICMP every
// 250 ms (needs root or ping_group_range for ICMP sockets), served over HTTP
// as the page sees it and polled every 500 ms like the page.
//
//   stab_bench [seconds]      (30 to 900, the route's range; default 900)
//
// Reports the process's CPU share, resident memory at the start and at the end
// against what the results store, the probes made against those scheduled,
// and "/api/st/state" answer sizes and times at the start and at the end.
#include "http/server.h"
#include "lab/lab_stops.h"
#include "lab/network_probes.h"
#include "lab/stab_engine.h"
#include "lab/stab_routes.h"
#include "net/icmp_probe.h"
#include "net/tcp_ping.h"

#include <httplib.h>
#include <sys/resource.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr int regionCount = 15;

// Of the whole process, or of the calling thread alone.
double cpuSeconds(int who = RUSAGE_SELF) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double residentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(share * values.size()))];
}

struct Answers {
  std::vector<double> times;
  size_t size = 0;
};

// Asks for the state count times, back to back.
Answers askState(httplib::Client& client, int count) {
  Answers answers;
  for (int i = 0; i < count; ++i) {
    const auto asked = Clock::now();
    const auto answer = client.Get("/api/st/state");
    answers.times.push_back(Ms(Clock::now() - asked).count());
    if (answer) answers.size = answer->body.size();
  }
  return answers;
}

void report(const char* when, const Answers& answers) {
  std::printf("/api/st/state %s: %zu B, median %.2f ms, p95 %.2f ms, max %.2f ms (%zu requests)\n", when,
              answers.size, percentile(answers.times, 0.5), percentile(answers.times, 0.95),
              *std::max_element(answers.times.begin(), answers.times.end()), answers.times.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t secs = argc > 1 ? std::atoll(argv[1]) : 900;
  if (!icmpSupported()) {
    std::fprintf(stderr, "ICMP sockets cannot be opened here (run as root)\n");
    return 1;
  }

  Game game;
  game.ID = "loop";
  for (int i = 0; i < regionCount; ++i) {
    const std::string code = "r" + std::to_string(i);
    game.Regions.push_back(Region{code, code, "City", "ZZ", 0, 0, "127.0.0.1", 0, "icmp", "direct"});
  }
  SystemResolver resolver;
  LabProbes probes = networkProbes(NetworkProbes{
      .tcpPing = [](const std::string& host, int port,
                    std::chrono::nanoseconds timeout) { return tcpPing(host, port, timeout); },
      .icmpPing = [](const std::string& ip, std::chrono::nanoseconds timeout) { return icmpPing(ip, timeout); },
      .icmpSupported = [] { return icmpSupported(); },
      .resolver = &resolver,
  });
  probes.games = [&] { return std::vector<Game>{game}; };
  StabEngine engine(
      probes,
      [](int, std::stop_token) { return RegionList{}; });
  LabStops stops;
  Router router;
  registerStabRoutes(router, engine, stops);
  HttpServer server(router);
  server.listenLoopback(0);
  std::thread serving([&] { server.serve(); });
  while (!server.serving()) std::this_thread::sleep_for(1ms);
  httplib::Client client("127.0.0.1", server.port());

  const double idleMiB = residentMiB();
  const auto begin = Clock::now();
  const double cpuBegin = cpuSeconds();
  const double clientBegin = cpuSeconds(RUSAGE_THREAD);
  client.Post("/api/st/start", R"({"game":"loop","secs":)" + std::to_string(secs) + "}", "application/json");
  std::this_thread::sleep_for(3s);
  const double startMiB = residentMiB();
  const Answers early = askState(client, 20);

  // The page's poll, until the test has ended.
  std::vector<double> polls;
  double halfMiB = 0;
  for (;;) {
    if (halfMiB == 0 && Clock::now() - begin >= std::chrono::seconds(secs / 2)) halfMiB = residentMiB();
    const auto asked = Clock::now();
    const auto answer = client.Get("/api/st/state");
    polls.push_back(Ms(Clock::now() - asked).count());
    if (!answer) {
      std::fprintf(stderr, "state request failed\n");
      return 1;
    }
    // A plain search: parsing every answer here would cost more than serving it.
    if (answer->body.find(R"("running":false)") != std::string::npos) break;
    std::this_thread::sleep_for(500ms);
  }
  const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
  const double cpu = cpuSeconds() - cpuBegin;
  const double clientCpu = cpuSeconds(RUSAGE_THREAD) - clientBegin;
  const double endMiB = residentMiB();
  const Answers late = askState(client, 50);

  const auto state = nlohmann::json::parse(engine.state().text());
  int64_t sent = 0;
  int64_t lost = 0;
  size_t buckets = 0;
  for (const auto& server : state["runs"]["loop"]["servers"]) {
    sent += server["sent"].get<int64_t>();
    lost += server["lost"].get<int64_t>();
    buckets += server["buckets"].size();
  }
  // Per answered probe one double; per bucket one Bucket.
  const double storedMiB =
      (static_cast<double>(sent - lost) * sizeof(double) + static_cast<double>(buckets) * sizeof(Bucket)) /
      (1024 * 1024);

  std::printf("stability test of %d loopback regions by ICMP every 250 ms for %lld s\n", regionCount,
              static_cast<long long>(secs));
  std::printf("probes %lld of %lld scheduled (%.3f), lost %lld; %zu buckets\n", static_cast<long long>(sent),
              static_cast<long long>(secs * 4 * regionCount), static_cast<double>(sent) / (secs * 4 * regionCount),
              static_cast<long long>(lost), buckets);
  std::printf("CPU %.2f s in %.0f s wall: %.2f %% of one core; without the polling client's own %.2f s: %.2f %%\n",
              cpu, wall, 100 * cpu / wall, clientCpu, 100 * (cpu - clientCpu) / wall);
  std::printf("resident memory: %.1f MiB before, %.1f MiB 3 s in, %.1f MiB halfway, %.1f MiB at the end; "
              "growth from 3 s in %.2f MiB against %.2f MiB of samples and buckets\n",
              idleMiB, startMiB, halfMiB, endMiB, endMiB - startMiB, storedMiB);
  report("3 s in", early);
  report("at the end", late);
  std::printf("/api/st/state during the test: median %.2f ms, p95 %.2f ms, max %.2f ms (%zu polls)\n",
              percentile(polls, 0.5), percentile(polls, 0.95), *std::max_element(polls.begin(), polls.end()),
              polls.size());

  server.stop();
  serving.join();
  return 0;
}
