#include "support/bench_program.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>
#include <sstream>

namespace {

using namespace std::chrono_literals;

std::vector<std::string> commandLine(const std::string& exe, const std::vector<std::string>& env) {
  if (env.empty()) return {exe};
  std::vector<std::string> argv = {"/usr/bin/env"};
  argv.insert(argv.end(), env.begin(), env.end());
  argv.push_back(exe);
  return argv;
}

}  // namespace

Acceptor::Acceptor() {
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

Acceptor::~Acceptor() {
  shutdown(fd_, SHUT_RDWR);
  close(fd_);
  thread_.join();
}

Instance::Instance(const std::string& exe, const std::vector<std::string>& env) : process(commandLine(exe, env)) {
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

double Instance::cpuSeconds() const { return cpuSecondsOf(pid); }

long Instance::peakKb() const { return peakKbOf(pid); }

double cpuSecondsOf(int pid) {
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

long peakKbOf(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

void Instance::add(int targetPort, const std::string& name) {
  httplib::Client client("127.0.0.1", port);
  client.Post("/api/add", R"({"name":")" + name + R"(","host":"127.0.0.1:)" + std::to_string(targetPort) + "\"}",
              "application/json");
}

httplib::Result Instance::get(const std::string& path) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30s);
  return client.Get(path);
}

std::string copiedProgram(const std::string& exe, const TempFolder& folder) {
  const std::filesystem::path copy = folder.path() / "linkweft";
  std::filesystem::copy_file(exe, copy);
  return copy.string();
}
