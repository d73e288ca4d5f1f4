#include "wine/wine_executable.h"

#include "support/test_network.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <regex>

using namespace std::chrono_literals;

namespace {
bool stopWineServer() { return TestNetwork::command("WINEPREFIX=" + prefix + " wineserver -k"); }
}  // namespace

void WineExecutable::SetUpTestSuite() {
  setenv("WINEPREFIX", prefix.c_str(), 1);
  setenv("WINEDEBUG", "-all", 1);
  // No Mono or Gecko installers, and no host browser for the page.
  setenv("WINEDLLOVERRIDES", "mscoree,mshtml,winebrowser.exe=d", 1);
}

void WineExecutable::SetUp() {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for the network namespaces the Wine server runs in";
  ASSERT_TRUE(std::filesystem::exists(exe)) << exe << " is missing: run scripts/build-windows";
  if (!std::filesystem::exists(prefix + "/system.reg")) {
    ASSERT_TRUE(TestNetwork::command("wineboot -i")) << "could not make the Wine prefix " << prefix;
  }
  // No display here: Wine's null graphics driver lets the program make its
  // window that is never shown (it hears taskkill and the end of the session).
  if (!TestNetwork::command("grep -q '\"Graphics\"=\"null\"' " + prefix + "/user.reg")) {
    ASSERT_TRUE(TestNetwork::command("wine reg add 'HKCU\\Software\\Wine\\Drivers' /v Graphics /d null /f"));
  }
  stopWineServer();
  static std::atomic<int> counter{0};
  namespace_ = "lwwine-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  ASSERT_TRUE(TestNetwork::command("ip netns add " + namespace_ + " && ip -n " + namespace_ + " link set lo up"));
}

void WineExecutable::TearDown() {
  processes_.clear();
  stopWineServer();
  if (!namespace_.empty()) TestNetwork::command("ip netns del " + namespace_);
  for (const std::string& folder : ownFolders_) std::filesystem::remove_all(folder);
}

std::string WineExecutable::ownCopy(const std::string& name) {
  const std::string folder = windowsBuild + "/" + name + "-" + namespace_;
  ownFolders_.push_back(folder);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string program = folder + "/linkweft.exe";
  std::filesystem::copy_file(exe, program);
  return program;
}

ChildProcess& WineExecutable::start(const std::vector<std::string>& settings, const std::string& program) {
  return run(settings, {"/usr/bin/wine", program});
}

ChildProcess& WineExecutable::run(const std::vector<std::string>& settings, const std::vector<std::string>& command) {
  std::vector<std::string> argv = {"/usr/sbin/ip", "netns", "exec", namespace_, "/usr/bin/env"};
  argv.insert(argv.end(), settings.begin(), settings.end());
  argv.insert(argv.end(), command.begin(), command.end());
  processes_.push_back(std::make_unique<ChildProcess>(argv));
  return *processes_.back();
}

int WineExecutable::bannerPort(ChildProcess& process) {
  const auto banner = process.readLine(60s);
  EXPECT_TRUE(banner) << "no banner";
  std::smatch match;
  const std::string line = banner.value_or("");
  if (!std::regex_match(line, match, std::regex(R"(OSPRELL LinkWeft running at http://127\.0\.0\.1:(\d+)\n)"))) {
    ADD_FAILURE() << "banner: " << line;
    return 0;
  }
  return std::stoi(match[1]);
}

void WineExecutable::inside(const std::function<void()>& work) {
  ASSERT_TRUE(runInNamespace(namespace_, work)) << "could not enter " << namespace_;
}

httplib::Result WineExecutable::get(int port, const std::string& path, const std::string& body) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30s);
  return body.empty() ? client.Get(path) : client.Post(path, body, "application/json");
}
