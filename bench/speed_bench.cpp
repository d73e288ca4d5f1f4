// The speed test's own figures with and without the latency probes beside it,
// taking turns in one run: on loopback (where the download is bound by the
// CPU, so probing costs show at once) and, as root, through a 20 Mbit/s
// router queue in network namespaces (the line the probes are made for).
//   build/speed_bench [rounds] [window-seconds]
#include "base/clock.h"
#include "net/curl_http_client.h"
#include "net/tcp_ping.h"
#include "speed/speed_test.h"
#include "support/bulk_http_server.h"
#include "support/test_network.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Figures {
  std::vector<double> mbps;
  std::vector<double> secs;
  // Seconds the answer came after the download's own end; "secs" is rounded,
  // so this is known to within 0.05 s.
  std::vector<double> overrun;
  std::vector<double> bloat;
};

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

SpeedResult once(const std::string& url, bool probing, std::chrono::milliseconds window,
                 std::chrono::steady_clock::duration& overrun) {
  CurlHttpClient http;
  LoadProbing with;
  if (probing) with.ping = [](const std::string& ip, int port, std::chrono::nanoseconds limit) {
    return tcpPing(ip, port, limit);
  };
  SpeedTest test(http, {{"Bench", url, ""}}, with, window);
  const auto start = SteadyClock::now();
  const SpeedResult result = test.speedTest("");
  const auto idle = probing ? with.idle : 0ms;
  overrun = SteadyClock::now() - start - idle - std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                      std::chrono::duration<double>(result.Down.Secs));
  return result;
}

// Rounds without and with probing, alternating, on the line that run gives.
void compare(const char* line, const std::string& url, int rounds, std::chrono::milliseconds window,
             const std::function<void(const std::function<void()>&)>& run) {
  Figures without;
  Figures with;
  for (int round = 0; round < rounds; ++round) {
    for (bool probing : {false, true}) {
      Figures& into = probing ? with : without;
      run([&] {
        std::chrono::steady_clock::duration overrun{};
        const SpeedResult result = once(url, probing, window, overrun);
        into.mbps.push_back(result.Down.Mbps);
        into.secs.push_back(result.Down.Secs);
        into.overrun.push_back(std::chrono::duration<double>(overrun).count());
        if (result.Load) into.bloat.push_back(result.Load->Bloat);
      });
    }
  }
  const double plain = median(without.mbps);
  const double probed = median(with.mbps);
  std::printf("%-22s Mbit/s median %8.1f without, %8.1f with probes (ratio %.3f); secs %.1f / %.1f;"
              " answer after the download +%.2f s / +%.2f s; bloat median %.1f ms (%zu of %d rounds)\n",
              line, plain, probed, plain > 0 ? probed / plain : 0, median(without.secs), median(with.secs),
              median(without.overrun), median(with.overrun), median(with.bloat), with.bloat.size(), rounds);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const auto window = std::chrono::milliseconds(argc > 2 ? std::max(1, std::atoi(argv[2])) * 1000 : 4000);

  {
    BulkHttpServer server("127.0.0.1", 0);
    if (!server.listening()) {
      std::fprintf(stderr, "speed_bench: %s\n", server.problem().c_str());
      return 1;
    }
    compare("loopback", "http://127.0.0.1:" + std::to_string(server.port()) + "/bulk", rounds, window,
            [](const std::function<void()>& work) { work(); });
  }

  for (const int queueMs : {400, 8}) {
    std::string why;
    const auto network = TestNetwork::create(why);
    if (!network) {
      std::printf("namespaces skipped: %s\n", why.c_str());
      break;
    }
    TestNetwork::command("ip netns exec " + network->router() +
                         " tc qdisc add dev r0 root tbf rate 20mbit burst 32kbit latency " +
                         std::to_string(queueMs) + "ms");
    std::unique_ptr<BulkHttpServer> server;
    runInNamespace(network->destination(),
                   [&] { server = std::make_unique<BulkHttpServer>(TestNetwork::destinationAddress, 80); });
    const std::string line = "20 Mbit/s, " + std::to_string(queueMs) + " ms queue";
    compare(line.c_str(), std::string("http://") + TestNetwork::destinationAddress + "/bulk", rounds, window,
            [&](const std::function<void()>& work) { runInNamespace(network->host(), work); });
  }
  return 0;
}
