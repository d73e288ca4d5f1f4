// The speed test through a player's long line in namespaces (as root):
// 100 Mbit/s down with random loss, 20 Mbit/s up with a 400 ms queue, an 80 ms
// round trip. At each loss, one plain HTTP stream and then the test itself,
// each read over the same part of the same window, beside the shaped rate; and
// beside each transfer an ICMP ping through the same queues, which the test
// never sees, for its loaded delays. All that twice: from a server sending
// with CUBIC, whose streams random loss slows down (one stream carries about
// what the Mathis bound allows), and from one sending with BBR, which hardly
// slows down for it. Beside each test iperf3 on the same path from the same
// sender, with one stream, the test's own number and sixteen; and on upload
// with six. Then what the process spends on a test at 1 Gbit/s on loopback.
//   build/speed_path_bench [window-seconds]
#include "net/curl_http_client.h"
#include "net/icmp_probe.h"
#include "net/tcp_ping.h"
#include "speed/speed_test.h"
#include "speed/transfer_meter.h"
#include "support/bulk_http_server.h"
#include "support/child_process.h"
#include "support/shaped_network.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// ICMP echoes to the destination one after another, each sent 100 ms after
// the one before or as soon as it is answered, from the calling thread's namespace.
class Pinger {
 public:
  explicit Pinger(std::string ip)
      : thread_([this, ip = std::move(ip)](std::stop_token token) {
          while (!token.stop_requested()) {
            const auto sent = Clock::now();
            const PingResult answer = icmpPing(ip, 2s);
            {
              std::lock_guard lock(mutex_);
              echoes_.push_back({sent, answer.error ? std::nullopt : std::optional(answer.ms)});
            }
            std::this_thread::sleep_until(sent + 100ms);
          }
        }) {}

  struct Figure {
    double median = 0;  // of the answered echoes
    int answered = 0;
    int lost = 0;
  };
  // The echoes sent from one time to another.
  Figure between(Clock::time_point from, Clock::time_point to) const {
    std::lock_guard lock(mutex_);
    Figure figure;
    std::vector<double> ms;
    for (const auto& echo : echoes_) {
      if (echo.sent < from || echo.sent >= to) continue;
      if (echo.ms) ms.push_back(*echo.ms);
      else ++figure.lost;
    }
    figure.answered = static_cast<int>(ms.size());
    figure.median = ::median(ms);
    return figure;
  }

 private:
  struct Echo {
    Clock::time_point sent;
    std::optional<double> ms;
  };
  mutable std::mutex mutex_;
  std::vector<Echo> echoes_;
  std::jthread thread_;
};

// Bytes counted over a window's last seconds, as a speed test reports them.
struct Window {
  std::chrono::seconds length;
  std::chrono::seconds ramp;  // left out at the start
};

double mbit(uint64_t bytes, std::chrono::seconds over) { return bytes * 8.0 / 1e6 / over.count(); }

// One GET read for the window; the rate of its counted part.
double downloadOneStream(const std::string& url, Window window) {
  CurlHttpClient http;
  uint64_t counted = 0;
  const auto start = Clock::now();
  const auto from = start + window.ramp;
  const auto until = start + window.length;
  std::stop_source stop;
  HttpGet request;
  request.url = url;
  http.stream(request, stop.get_token(), [&](std::string_view chunk) {
    const auto now = Clock::now();
    if (now >= from) counted += chunk.size();
    return now < until;
  });
  return mbit(counted, window.length - window.ramp);
}

// One POST of an endless body sent from a CUBIC socket for the window; the
// rate the server read in its counted part.
double uploadOneStream(const BulkHttpServer& server, const std::string& ip, int port, Window window) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const char cubic[] = "cubic";
  setsockopt(fd, IPPROTO_TCP, TCP_CONGESTION, cubic, sizeof(cubic) - 1);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip.c_str(), &to.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
    close(fd);
    return 0;
  }
  const std::string head = "POST /__up HTTP/1.1\r\nHost: " + ip + "\r\nContent-Length: 1000000000000\r\n\r\n";
  send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  const std::string chunk(65536, 'u');
  const auto start = Clock::now();
  uint64_t atRampEnd = 0;
  bool rampEnded = false;
  while (Clock::now() < start + window.length) {
    if (!rampEnded && Clock::now() >= start + window.ramp) {
      atRampEnd = server.uploaded();
      rampEnded = true;
    }
    if (send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) break;
  }
  const uint64_t atEnd = server.uploaded();
  close(fd);
  return mbit(atEnd - atRampEnd, window.length - window.ramp);
}

// iperf3 from the host namespace to a server of its own for this run in the
// destination, for the window, its first seconds omitted: Mbit/s received.
// reverse: the server sends. 0 when iperf3 gave no figure in time (a client
// or server stuck after a run is cut off, never waited for).
double iperf(const std::string& hostSpace, const std::string& destinationSpace, const std::string& ip, int streams,
             const char* congestion, bool reverse, Window window) {
  ChildProcess server({"/usr/bin/timeout", "-s", "KILL", std::to_string(window.length.count() * 2 + 30), "/usr/sbin/ip",
                       "netns", "exec", destinationSpace, "iperf3", "-s", "-1", "-p", "5201"});
  std::this_thread::sleep_for(300ms);
  const std::string command = "timeout -s KILL " + std::to_string(window.length.count() * 2 + 20) + " ip netns exec " +
                              hostSpace + " iperf3 -J -c " + ip + " -p 5201 -P " +
                              std::to_string(streams) + " -C " + congestion + " -t " +
                              std::to_string(window.length.count()) + " -O " + std::to_string(window.ramp.count()) +
                              (reverse ? " -R" : "") + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return 0;
  std::string out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  // The next run's server needs the port.
  server.waitExit(5s);
  const auto report = nlohmann::json::parse(out, nullptr, false);
  if (report.is_discarded() || !report.contains("end") || !report["end"].contains("sum_received")) return 0;
  return report["end"]["sum_received"].value("bits_per_second", 0.0) / 1e6;
}

LoadProbing tcpProbing() {
  return LoadProbing{.ping = [](const std::string& ip, int port, std::chrono::nanoseconds limit) {
    return tcpPing(ip, port, limit);
  }};
}

double cpuSeconds();

// The phase of a running test seen from its state every 20 ms, with the
// process's CPU time and the server's upload count at that moment.
class PhaseWatch {
 public:
  struct Sample {
    Clock::time_point at;
    std::string phase;
    double cpu = 0;
    uint64_t uploaded = 0;
  };

  PhaseWatch(SpeedTest& test, const BulkHttpServer* server)
      : thread_([this, &test, server](std::stop_token token) {
          while (!token.stop_requested()) {
            const Sample sample{Clock::now(), test.state().value("phase", ""), cpuSeconds(),
                                server ? server->uploaded() : 0};
            {
              std::lock_guard lock(mutex_);
              samples_.push_back(sample);
            }
            std::this_thread::sleep_for(20ms);
          }
        }) {}

  // The first sample in the phase; nullopt when it was never seen.
  std::optional<Sample> first(const std::string& phase) const {
    std::lock_guard lock(mutex_);
    for (const auto& sample : samples_)
      if (sample.phase == phase) return sample;
    return std::nullopt;
  }
  // The first sample at or after a time.
  std::optional<Sample> from(Clock::time_point at) const {
    std::lock_guard lock(mutex_);
    for (const auto& sample : samples_)
      if (sample.at >= at) return sample;
    return std::nullopt;
  }
  // The last sample so far.
  Sample last() const {
    std::lock_guard lock(mutex_);
    return samples_.back();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Sample> samples_;
  std::jthread thread_;
};

std::string ratio(double figure, double against) {
  char text[32];
  std::snprintf(text, sizeof text, against > 0 ? "%.2f" : "-", figure / against);
  return text;
}

// The test on the line, with the ping beside it counted over the same spans
// as its own probes: the last part of each direction's window.
// The test's result, printed beside the path's own figures.
SpeedResult testOnLine(const std::string& destination, const std::string& base, const BulkHttpServer& server,
                       const PathShape& shape, std::chrono::seconds window, int loss, double oneStream) {
  CurlHttpClient http;
  SpeedTest test(http, {{"Line", base + "/__down?bytes=50000000", base + "/__up"}}, tcpProbing(), window,
                 window + window / 2);
  Pinger ping(destination);
  PhaseWatch watch(test, &server);
  const SpeedResult result = test.speedTest("Line");
  std::this_thread::sleep_for(50ms);
  const PhaseWatch::Sample end = watch.last();
  const auto idle = watch.first("ping");
  const auto down = watch.first("download");
  const auto up = watch.first("upload");
  if (!idle || !down || !up || !result.Load || !result.Up) {
    std::printf("test, %4.1f %% loss  incomplete: %s %s\n", loss / 10.0, result.Down.Error.c_str(),
                result.Up ? result.Up->Error.c_str() : "no upload");
    return result;
  }
  const auto ramp = std::chrono::duration_cast<Clock::duration>(window * (1 - TransferMeter::measuredShare));
  const LoadLatency& load = *result.Load;
  const auto idlePing = ping.between(idle->at, down->at);
  const auto downPing = ping.between(down->at + ramp, up->at);
  const auto upPing = ping.between(up->at + ramp, end.at);
  const auto upCounted = watch.from(up->at + ramp);
  const double serverUp = upCounted ? (end.uploaded - upCounted->uploaded) * 8e-6 /
                                          std::chrono::duration<double>(end.at - upCounted->at).count()
                                    : 0;
  std::printf("test, %4.1f %% loss  %6.1f Mbit/s = %5.1f %% of the line = %5s x one stream (%d streams)\n",
              loss / 10.0, result.Down.Mbps, 100 * result.Down.Mbps / shape.downMbit,
              ratio(result.Down.Mbps, oneStream).c_str(), result.Down.Streams);
  std::printf("                   up %6.1f Mbit/s = %5.1f %% of the line (%d streams; the server read %.1f)\n",
              result.Up->Mbps, 100 * result.Up->Mbps / shape.upMbit, result.Up->Streams, serverUp);
  std::printf("                   idle %6.1f ms, ping %6.1f (%s); loaded %6.1f, ping %6.1f (%s, %d echoes);"
              " upLoaded %6.1f, ping %6.1f (%s, %d echoes); grade %s%s%s\n",
              load.Idle, idlePing.median, ratio(load.Idle, idlePing.median).c_str(), load.Loaded.value_or(0),
              downPing.median, ratio(load.Loaded.value_or(0), downPing.median).c_str(), downPing.answered,
              load.UpLoaded.value_or(0), upPing.median, ratio(load.UpLoaded.value_or(0), upPing.median).c_str(),
              upPing.answered, load.Grade.empty() ? "-" : load.Grade.c_str(),
              result.Uncertain.empty() ? "" : ", uncertain: ", result.Uncertain.c_str());
  std::printf("                   rpm %d down, %d up (%s confidence); upload's line loss %s\n", result.Rpm.value_or(0),
              result.UpRpm.value_or(0), result.RpmConfidence.c_str(),
              result.Up->LineLoss ? (std::to_string(*result.Up->LineLoss * 100) + " %").c_str() : "-");
  return result;
}

// The test's rates beside iperf3's from the same sender on the same path.
void besideIperf(const TestNetwork& network, const std::string& ip, const char* congestion, Window window,
                 const SpeedResult& result, bool withUpload) {
  const auto iperfRun = [&](int streams, bool reverse) {
    return iperf(network.host(), network.destination(), ip, streams, congestion, reverse, window);
  };
  const int own = std::max(1, result.Down.Streams);
  const double one = iperfRun(1, true);
  const double same = iperfRun(own, true);
  const double sixteen = iperfRun(16, true);
  std::printf("iperf3 -R           -P 1 %6.1f, -P %d %6.1f, -P 16 %6.1f Mbit/s; the test reads %s of -P %d,"
              " %s of -P 16\n",
              one, own, same, sixteen, ratio(result.Down.Mbps, same).c_str(), own,
              ratio(result.Down.Mbps, sixteen).c_str());
  if (!withUpload || !result.Up) return;
  const double up = iperfRun(6, false);
  std::printf("iperf3 up           -P 6 %6.1f Mbit/s; the test reads %s of it\n", up,
              ratio(result.Up->Mbps, up).c_str());
}

double cpuSeconds() {
  rusage used{};
  getrusage(RUSAGE_SELF, &used);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(used.ru_utime) + seconds(used.ru_stime);
}

// What this process spends on a transfer, per second of it (1.0: one core
// busy), through a 1 Gbit/s bucket on a namespace's own loopback. The server
// runs as a child process, so none of its work is counted here.
void loopbackCpu(const std::string& self, Window window) {
  std::string why;
  const auto space = LoopbackNamespace::create(why);
  if (!space || !TestNetwork::command("ip netns exec " + space->name() +
                                      " tc qdisc add dev lo root tbf rate 1gbit burst 512kb latency 20ms")) {
    std::printf("1 Gbit/s loopback skipped: %s\n", space ? "tc tbf on lo" : why.c_str());
    return;
  }
  ChildProcess server({"/usr/sbin/ip", "netns", "exec", space->name(), self, "--serve"});
  const auto port = server.readLine(10s);
  if (!port) {
    const auto status = server.waitExit(1s);
    std::printf("1 Gbit/s loopback: the server did not start (%s) %s\n",
                status ? ("exit " + std::to_string(*status)).c_str() : "no port in 10 s",
                server.errorOutput().c_str());
    return;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(std::atoi(port->c_str())) + "/__down";
  runInNamespace(space->name(), [&] {
    const auto start = Clock::now();
    const double before = cpuSeconds();
    const double rate = downloadOneStream(url, window);
    const double used = cpuSeconds() - before;
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("1 Gbit/s loopback  one stream %6.1f Mbit/s; CPU %.3f s per s (%.1f %% of one core)\n", rate,
                used / wall, 100 * used / wall);

    CurlHttpClient http;
    const std::string base = "http://127.0.0.1:" + std::to_string(std::atoi(port->c_str()));
    SpeedTest test(http, {{"Loopback", base + "/__down?bytes=50000000", base + "/__up"}}, tcpProbing(),
                   window.length);
    PhaseWatch watch(test, nullptr);
    const double testBefore = cpuSeconds();
    const auto testStart = Clock::now();
    const SpeedResult result = test.speedTest("Loopback");
    const double testUsed = cpuSeconds() - testBefore;
    const double testWall = std::chrono::duration<double>(Clock::now() - testStart).count();
    const auto down = watch.first("download");
    const auto up = watch.first("upload");
    const PhaseWatch::Sample end = watch.last();
    const auto share = [](const PhaseWatch::Sample& from, const PhaseWatch::Sample& to) {
      return 100 * (to.cpu - from.cpu) / std::chrono::duration<double>(to.at - from.at).count();
    };
    std::printf("1 Gbit/s loopback  test %6.1f Mbit/s down (%d streams), %6.1f up (%d streams); CPU %.1f %% of one"
                " core over the whole test, %.1f %% while downloading, %.1f %% while uploading\n",
                result.Down.Mbps, result.Down.Streams, result.Up ? result.Up->Mbps : 0,
                result.Up ? result.Up->Streams : 0, 100 * testUsed / testWall,
                down && up ? share(*down, *up) : 0, up ? share(*up, end) : 0);
  });
}

// The server half of the loopback measurement: prints its port, serves until killed.
int serve() {
  BulkHttpServer server("127.0.0.1", 0);
  if (!server.listening()) return 1;
  std::printf("%d\n", server.port());
  std::fflush(stdout);
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--serve") return serve();
  const auto length = std::chrono::seconds(argc > 1 ? std::max(3, std::atoi(argv[1])) : 10);
  const Window window{length, length * 4 / 10};
  const PathShape shape;

  std::string why;
  const auto shaped = ShapedNetwork::create(shape, why);
  if (!shaped) {
    std::printf("speed_path_bench skipped: %s\n", why.c_str());
    return 0;
  }
  const TestNetwork& network = shaped->network();
  // The same bulk server twice in the destination, one port per congestion control.
  struct Sender {
    const char* congestion;
    int port;
    std::unique_ptr<BulkHttpServer> server;
  };
  Sender senders[] = {{"cubic", 80, nullptr}, {"bbr", 8080, nullptr}};
  for (Sender& sender : senders) {
    runInNamespace(network.destination(), [&] {
      sender.server = std::make_unique<BulkHttpServer>(TestNetwork::destinationAddress, sender.port, sender.congestion);
    });
    if (!sender.server->listening() || !sender.server->problem().empty()) {
      std::fprintf(stderr, "speed_path_bench: %s\n", sender.server->problem().c_str());
      return 1;
    }
  }
  const std::string destination = TestNetwork::destinationAddress;
  setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it comes, for a run watched through a pipe
  std::printf("line: %d Mbit/s down (%lld ms queue), %d Mbit/s up (%lld ms queue), %lld ms round trip;"
              " rates over the last %lld s of %lld s\n",
              shape.downMbit, static_cast<long long>(shape.downQueue.count()), shape.upMbit,
              static_cast<long long>(shape.upQueue.count()), static_cast<long long>(shape.roundTrip.count()),
              static_cast<long long>((window.length - window.ramp).count()),
              static_cast<long long>(window.length.count()));

  runInNamespace(network.host(), [&] {
    {
      Pinger idle(destination);
      const auto from = Clock::now();
      std::this_thread::sleep_for(3s);
      const auto figure = idle.between(from, Clock::now());
      std::printf("idle ping          median %6.1f ms (%d lost)\n", figure.median, figure.lost);
    }
    for (const Sender& sender : senders) {
      std::printf("server sending with %s\n", sender.congestion);
      const std::string base = "http://" + destination + ":" + std::to_string(sender.port);
      for (const int loss : {0, 1, 3, 10}) {
        shaped->setDownLoss(loss);
        double rate = 0;
        {
          Pinger loaded(destination);
          const auto from = Clock::now() + window.ramp;
          rate = downloadOneStream(base + "/__down", window);
          std::printf("down, %4.1f %% loss  one stream %6.1f Mbit/s = %5.1f %% of the line; ping under it %6.1f ms\n",
                      loss / 10.0, rate, 100 * rate / shape.downMbit, loaded.between(from, Clock::now()).median);
        }
        const SpeedResult result = testOnLine(destination, base, *sender.server, shape, window.length, loss, rate);
        // This end sends with CUBIC whatever the server does: its upload is compared once.
        besideIperf(network, destination, sender.congestion, window, result,
                    loss == 0 && &sender == &senders[0]);
      }
    }
    shaped->setDownLoss(0);
    Pinger loaded(destination);
    const auto from = Clock::now() + window.ramp;
    const Sender& first = senders[0];
    const double rate = uploadOneStream(*first.server, destination, first.port, window);
    std::printf("up                 one stream %6.1f Mbit/s = %5.1f %% of the line; ping under it %6.1f ms\n", rate,
                100 * rate / shape.upMbit, loaded.between(from, Clock::now()).median);
  });
  const DelayLine& line = shaped->delayLine();
  std::printf("delay line: %llu packets, %llu overflowed, %llu more than 1 ms late, latest %.2f ms late\n",
              static_cast<unsigned long long>(line.passed()), static_cast<unsigned long long>(line.overflowed()),
              static_cast<unsigned long long>(line.late()), line.worstLateness() / 1000.0);
  // This process's own executable, even when a rebuild during the run has
  // replaced the file at its path (its name then reads "... (deleted)").
  const std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
  loopbackCpu(self, window);
  return 0;
}
