// The live monitor's cost and schedule, measured on the real executable with
// loopback targets only.
//
//   monitor_bench [seconds-light] [seconds-heavy]
//
// 1. Two instances side by side for the same time: one idle, one monitoring
//    22 targets every second. Reports CPU time and peak resident memory.
// 2. One instance monitoring 1,000 targets every 200 ms: probes made against
//    probes scheduled, and "/api/state" answer times while it runs.
#include "support/child_process.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A loopback listener that accepts and closes every connection.
class Acceptor {
 public:
  Acceptor() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 4096);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int client = accept(fd_, nullptr, nullptr);
        if (client < 0) return;
        close(client);
      }
    });
  }
  ~Acceptor() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  int fd_;
  int port_;
  std::thread thread_;
};

struct Instance {
  Instance() : process({LINKWEFT_EXE}) {
    const auto banner = process.readLine(10s).value_or("");
    std::smatch match;
    std::regex_search(banner, match, std::regex(R"(127\.0\.0\.1:(\d+))"));
    port = std::stoi(match[1]);
    pid = process.pid();
    httplib::Client client("127.0.0.1", port);
    const auto state = nlohmann::json::parse(client.Get("/api/state")->body);
    for (const auto& stat : state["stats"]) client.Get("/api/remove?id=" + stat["id"].get<std::string>());
    client.Get("/api/hb");
  }
  double cpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) stime = std::stol(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  long peakKb() const {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
  }
  void add(int targetPort, const std::string& name) {
    httplib::Client client("127.0.0.1", port);
    client.Post("/api/add", R"({"name":")" + name + R"(","host":"127.0.0.1:)" + std::to_string(targetPort) + "\"}",
                "application/json");
  }
  httplib::Result get(const std::string& path) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30s);
    return client.Get(path);
  }
  void keepAlive() { get("/api/hb"); }

  ChildProcess process;
  int port = 0;
  int pid = 0;
};

void lightLoad(int seconds) {
  std::vector<std::unique_ptr<Acceptor>> acceptors;
  for (int i = 0; i < 4; ++i) acceptors.push_back(std::make_unique<Acceptor>());
  Instance idle;
  Instance busy;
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
  Instance busy;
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
