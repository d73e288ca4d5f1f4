// Route traces over network namespaces made here (needs root), with the real
// probes and the real spacing: the time of each round against the ideal that
// the spacing implies (the start spread of the probed positions + the slowest
// probe + the pause), the peak number of open sockets, and CPU per round.
// Two paths: a destination three hops away, and a blackhole that leaves all
// 30 positions unanswered every round.
//
//   route_bench [rounds]      (30 unless given, for each path)
#include "lab/network_probes.h"
#include "lab/route_engine.h"
#include "net/icmp_probe.h"
#include "net/tcp_ping.h"
#include "support/test_network.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

int openSockets() {
  int count = 0;
  DIR* folder = opendir("/proc/self/fd");
  if (!folder) return 0;
  while (const dirent* entry = readdir(folder)) {
    char target[64] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length > 0 && std::string(target, static_cast<size_t>(length)).rfind("socket:", 0) == 0) ++count;
  }
  closedir(folder);
  return count;
}

double cpuMs(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Probe {
  int ttl;  // 0: the destination probe
  Clock::time_point start;
  Clock::time_point end;
};

struct Figures {
  std::vector<double> roundMs;
  std::vector<double> idealMs;
  std::vector<int> positions;
  int peakSockets = 0;
  int peakProbes = 0;
  double cpuPerRound = 0;
};

Figures traceOnce(const RouteNetwork& network, const std::string& address, int rounds) {
  const RouteTiming timing;  // the real spacing
  std::mutex mutex;
  std::vector<Probe> probes;
  int live = 0;  // probes under way, each with its one socket
  int mostLive = 0;
  auto begin = [&] {
    std::lock_guard lock(mutex);
    mostLive = std::max(mostLive, ++live);
    return Clock::now();
  };
  auto record = [&](int ttl, Clock::time_point start) {
    std::lock_guard lock(mutex);
    --live;
    probes.push_back({ttl, start, Clock::now()});
  };

  Game game;
  game.ID = "g";
  game.Regions = {Region{"r", "Region", "City", "ZZ", 0, 0, address, 0, "icmp", "direct"}};
  SystemResolver resolver;
  NetworkProbes with;
  with.tcpPing = [](const std::string& host, int port, std::chrono::nanoseconds timeout) {
    return tcpPing(host, port, timeout);
  };
  with.icmpPing = [&](const std::string& ip, std::chrono::nanoseconds timeout) {
    const auto start = begin();
    const PingResult result = icmpPing(ip, timeout);
    record(0, start);
    return result;
  };
  with.icmpHop = [&](const std::string& ip, int ttl, std::chrono::nanoseconds timeout) {
    const auto start = begin();
    const HopResult result = icmpHop(ip, ttl, timeout);
    record(ttl, start);
    return result;
  };
  with.icmpSupported = icmpSupported;
  with.resolver = &resolver;
  with.reverseLookup = [](const std::string&, std::chrono::milliseconds, std::stop_token) {
    return std::vector<std::string>{};
  };
  LabProbes lab = networkProbes(with);
  lab.games = [game] { return std::vector<Game>{game}; };

  std::atomic<bool> sampling{true};
  std::atomic<int> peak{0};
  double samplerCpu = 0;
  std::thread sampler([&] {
    while (sampling) {
      peak = std::max(peak.load(), openSockets());
      std::this_thread::sleep_for(1ms);
    }
    samplerCpu = cpuMs(RUSAGE_THREAD);
  });

  const double cpuBefore = cpuMs(RUSAGE_SELF);
  double pollingCpu = 0;  // this thread's state requests, not the trace's work
  {
    RouteEngine engine(lab, {}, timing);
    runInNamespace(network.host(), [&] { engine.start("g", "r", rounds); });
    const double pollingBefore = cpuMs(RUSAGE_THREAD);
    while (nlohmann::json::parse(engine.state().text())["running"] == true) std::this_thread::sleep_for(20ms);
    pollingCpu = cpuMs(RUSAGE_THREAD) - pollingBefore;
  }
  sampling = false;
  sampler.join();
  const double cpuAfter = cpuMs(RUSAGE_SELF);

  // Probes in order of start; a round is one probe per TTL, counted per TTL.
  std::sort(probes.begin(), probes.end(), [](const Probe& a, const Probe& b) { return a.start < b.start; });
  std::map<int, int> seen;
  std::vector<std::vector<Probe>> byRound;
  for (const Probe& probe : probes) {
    const size_t round = static_cast<size_t>(seen[probe.ttl]++);
    if (byRound.size() <= round) byRound.resize(round + 1);
    byRound[round].push_back(probe);
  }
  Figures figures;
  for (size_t r = 0; r + 1 < byRound.size(); ++r) {
    const auto& these = byRound[r];
    const auto start = std::min_element(these.begin(), these.end(), [](auto& a, auto& b) { return a.start < b.start; });
    const auto next = std::min_element(byRound[r + 1].begin(), byRound[r + 1].end(),
                                       [](auto& a, auto& b) { return a.start < b.start; });
    double slowest = 0;
    int hops = 0;
    for (const Probe& probe : these) {
      slowest = std::max(slowest, Ms(probe.end - probe.start).count());
      if (probe.ttl > 0) ++hops;
    }
    figures.roundMs.push_back(Ms(next->start - start->start).count());
    figures.idealMs.push_back((hops - 1) * 15.0 + slowest + 700);
    figures.positions.push_back(hops);
  }
  figures.peakSockets = peak;
  figures.peakProbes = mostLive;
  figures.cpuPerRound = (cpuAfter - cpuBefore - samplerCpu - pollingCpu) / rounds;
  return figures;
}

void report(const char* what, const Figures& figures) {
  if (figures.roundMs.empty()) {
    std::printf("%s: no complete round\n", what);
    return;
  }
  double sumRatio = 0;
  double worstRatio = 0;
  for (size_t r = 0; r < figures.roundMs.size(); ++r) {
    const double ratio = figures.roundMs[r] / figures.idealMs[r];
    sumRatio += ratio;
    worstRatio = std::max(worstRatio, ratio);
  }
  std::printf("%s\n", what);
  std::printf("  round 1: %d positions, %.0f ms, ideal %.0f ms (ratio %.3f)\n", figures.positions[0],
              figures.roundMs[0], figures.idealMs[0], figures.roundMs[0] / figures.idealMs[0]);
  if (figures.roundMs.size() > 1) {
    std::printf("  round 2: %d positions, %.0f ms, ideal %.0f ms (ratio %.3f)\n", figures.positions[1],
                figures.roundMs[1], figures.idealMs[1], figures.roundMs[1] / figures.idealMs[1]);
  }
  std::printf("  %zu rounds timed: mean ratio %.3f, worst %.3f\n", figures.roundMs.size(),
              sumRatio / static_cast<double>(figures.roundMs.size()), worstRatio);
  std::printf("  peak probes at once %d; peak open sockets %d (sampled every ms); CPU per round %.2f ms\n",
              figures.peakProbes, figures.peakSockets, figures.cpuPerRound);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
  std::string why;
  const auto network = RouteNetwork::create(why);
  if (!network) {
    std::fprintf(stderr, "route_bench: %s\n", why.c_str());
    return 1;
  }
  std::printf("route trace, %d rounds per path, real spacing (15 ms, 1.5 s limit, 700 ms pause)\n", rounds);
  std::printf("sockets open before: %d\n", openSockets());
  report("destination 3 hops away (10.202.3.2):", traceOnce(*network, RouteNetwork::destinationAddress, rounds));
  report("blackhole, no position answers (10.202.5.7):", traceOnce(*network, RouteNetwork::blackholeAddress, rounds));
  return 0;
}
