// Our TCP and ICMP probes side by side with reference measurements on the
// same targets: a bare blocking connect timed with the same clock, and the
// system's ping. Needs root (network namespaces, ping intervals below 0.2 s).
#include "base/clock.h"
#include "net/icmp_probe.h"
#include "net/tcp_ping.h"
#include "support/loopback_ports.h"
#include "support/test_network.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int probes = 200;
constexpr int blocks = 4;  // ours and the reference take turns in blocks
// ping's pace; below about 10 ms it spins and its CPU time says nothing.
constexpr auto echoInterval = 20ms;

double threadCpuMicros() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

double childrenCpuMicros() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

struct Series {
  std::vector<double> ms;
  double cpuMicros = 0;
  int failures = 0;

  double percentile(double share) const {
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const size_t rank = static_cast<size_t>(std::ceil(share * sorted.size()));
    return sorted[std::max<size_t>(rank, 1) - 1];
  }
};

// The reference connect: blocking, nothing but socket, connect and close.
double bareConnect(const char* ip, int port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip, &to.sin_addr);
  const auto start = SteadyClock::now();
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int result = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  close(fd);
  const double ms = millisSince(start);
  return result == 0 ? ms : -1;
}

// Runs the system's ping; its own per-reply times, and the CPU time it took.
double runPing(const std::string& prefix, const char* ip, int count, std::vector<double>& times) {
  const std::string command = prefix + "ping -n -c " + std::to_string(count) + " -i 0.02 -W 1 " + ip + " 2>&1";
  const double cpuBefore = childrenCpuMicros();
  FILE* output = popen(command.c_str(), "r");
  if (!output) return 0;
  char line[512];
  while (std::fgets(line, sizeof line, output)) {
    const char* time = std::strstr(line, "time=");
    if (time) times.push_back(std::strtod(time + 5, nullptr));
  }
  pclose(output);
  return childrenCpuMicros() - cpuBefore;
}

// One block of the system's ping. Its CPU time leaves out what starting the
// program costs, estimated by a run of a single echo.
void systemPing(const std::string& prefix, const char* ip, int count, Series& into) {
  std::vector<double> single;
  const double startup = runPing(prefix, ip, 1, single);
  std::vector<double> times;
  const double cpu = runPing(prefix, ip, count, times);
  into.ms.insert(into.ms.end(), times.begin(), times.end());
  into.failures += count - static_cast<int>(times.size());
  into.cpuMicros += std::max(0.0, cpu - startup);
}

template <typename Probe>
void ours(Probe probe, int count, Series& into, std::chrono::milliseconds pause = {}) {
  for (int i = 0; i < count; ++i) {
    std::this_thread::sleep_for(pause);
    const double cpuBefore = threadCpuMicros();
    const PingResult result = probe();
    into.cpuMicros += threadCpuMicros() - cpuBefore;
    if (result.error) {
      ++into.failures;
    } else {
      into.ms.push_back(result.ms);
    }
  }
}

void report(const char* target, const char* probe, const Series& mine, const Series& reference) {
  if (mine.ms.empty() || reference.ms.empty()) {
    std::printf("%-10s %-5s no samples (ours %d failed, reference %d failed)\n", target, probe, mine.failures,
                reference.failures);
    return;
  }
  const double medianGap = mine.percentile(0.5) - reference.percentile(0.5);
  const double tailGap = mine.percentile(0.99) - reference.percentile(0.99);
  const bool pass = medianGap <= 0.05 && tailGap <= 0.3;
  std::printf("%-10s %-5s median %7.3f vs %7.3f (%+.3f)  p99 %7.3f vs %7.3f (%+.3f)  cpu/probe %6.1f vs %6.1f us"
              "  lost %d/%d  %s\n",
              target, probe, mine.percentile(0.5), reference.percentile(0.5), medianGap, mine.percentile(0.99),
              reference.percentile(0.99), tailGap, mine.cpuMicros / probes, reference.cpuMicros / probes,
              mine.failures, reference.failures, pass ? "ok" : "MISSED");
}

// Runs both measurements of one target; ours run in namespace (or here when empty).
void measure(const char* target, const std::string& space, const char* ip, int port) {
  const std::string prefix = space.empty() ? "" : "ip netns exec " + space + " ";
  Series tcpOurs, tcpReference, icmpOurs, icmpReference;
  const int perBlock = probes / blocks;
  auto run = [&] {
    for (int block = 0; block < blocks; ++block) {
      for (int i = 0; i < perBlock; ++i) {
        // Alternate probe by probe so both see the same conditions.
        ours([&] { return tcpPing(ip, port, 1s); }, 1, tcpOurs);
        const double cpuBefore = threadCpuMicros();
        const double ms = bareConnect(ip, port);
        tcpReference.cpuMicros += threadCpuMicros() - cpuBefore;
        if (ms < 0) {
          ++tcpReference.failures;
        } else {
          tcpReference.ms.push_back(ms);
        }
      }
      ours([&] { return icmpPing(ip, 1s); }, perBlock, icmpOurs, echoInterval);
      systemPing(prefix, ip, perBlock, icmpReference);
    }
  };
  if (space.empty()) {
    run();
  } else if (!runInNamespace(space, run)) {
    std::printf("%s: could not enter namespace %s\n", target, space.c_str());
    return;
  }
  report(target, "tcp", tcpOurs, tcpReference);
  report(target, "icmp", icmpOurs, icmpReference);
}

// A listener in the destination namespace.
int listenIn(const std::string& space, int& port) {
  int fd = -1;
  runInNamespace(space, [&] {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
    listen(fd, 4096);
    socklen_t length = sizeof any;
    getsockname(fd, reinterpret_cast<sockaddr*>(&any), &length);
    port = ntohs(any.sin_port);
  });
  return fd;
}

}  // namespace

int main() {
  std::string why;
  auto network = TestNetwork::create(why);
  if (!network) {
    std::fprintf(stderr, "probe_bench: %s\n", why.c_str());
    return 1;
  }
  if (!icmpSupported()) {
    std::fprintf(stderr, "probe_bench: no ICMP sockets\n");
    return 1;
  }
  std::printf("%d probes each; ours vs reference in ms (goal: median within +0.05, p99 within +0.3)\n", probes);
  OpenPort loopback;
  measure("loopback", "", "127.0.0.1", loopback.port());
  int port = 0;
  const int listener = listenIn(network->destination(), port);
  measure("namespace", network->host(), TestNetwork::destinationAddress, port);
  close(listener);
  return 0;
}
