// The Windows executable under Wine. Each test gets a network namespace of
// its own with only loopback in it, and a Wine server started inside it, so
// everything the executable sends stays there.
#include "support/loopback_ports.h"
#include "support/test_network.h"
#include "support/udp_echo.h"
#include "version.h"
#include "wine/wine_executable.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TEST_F(WineExecutable, PrintsTheBannerAndEachInstanceGetsItsOwnPort) {
  ChildProcess& first = start();
  const int firstPort = bannerPort(first);
  ChildProcess& second = start({}, ownCopy("second"));
  const int secondPort = bannerPort(second);
  ASSERT_GT(firstPort, 0);
  ASSERT_GT(secondPort, 0);
  EXPECT_NE(firstPort, secondPort);
  inside([&] {
    const auto sources = get(firstPort, "/api/speedsources");
    ASSERT_TRUE(sources);
    EXPECT_EQ(sources->body, "[\"Cloudflare\",\"Hetzner (DE)\",\"OVH (FR)\",\"Linode (DE)\"]\n");
    const auto icon = get(secondPort, "/favicon.ico");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->status, 200);
    EXPECT_EQ(icon->get_header_value("Content-Type"), "image/x-icon");
    const auto info = get(firstPort, "/api/info");
    ASSERT_TRUE(info);
    EXPECT_EQ(json::parse(info->body)["os"], "windows");
  });
}

TEST_F(WineExecutable, VersionGoesToAPipeOrAFileAndNothingIsServed) {
  const std::string expected = "LinkWeft " + std::string(linkweftVersion) + "\n";
  ChildProcess& piped = run({}, {"/usr/bin/wine", exe, "--version"});
  EXPECT_EQ(piped.readLine(60s).value_or("no line"), expected);
  const auto pipedStatus = piped.waitExit(60s);
  ASSERT_TRUE(pipedStatus) << "still running";
  EXPECT_EQ(*pipedStatus, 0);

  const std::string file = windowsBuild + "/version-output.txt";
  std::filesystem::remove(file);
  ChildProcess& redirected = run({}, {"/bin/sh", "-c", "exec /usr/bin/wine \"$0\" --version >\"$1\"", exe, file});
  const auto fileStatus = redirected.waitExit(60s);
  ASSERT_TRUE(fileStatus) << "still running";
  EXPECT_EQ(*fileStatus, 0);
  std::ifstream written(file, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>()), expected);
  std::filesystem::remove(file);
}

TEST_F(WineExecutable, OpensThePageInTheFirstBrowserFound) {
  // Chrome under ProgramFiles, the third place looked at; the two Edge
  // places before it do not exist in the prefix.
  const std::filesystem::path folder = prefix + "/drive_c/Program Files/Google/Chrome/Application";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(windowsBuild + "/fake_browser.exe", folder / "chrome.exe",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove(folder / "launched.txt");
  ChildProcess& app = start();
  const int port = bannerPort(app);
  ASSERT_GT(port, 0);
  for (int i = 0; i < 300 && !std::filesystem::exists(folder / "launched.txt"); ++i) std::this_thread::sleep_for(100ms);
  std::this_thread::sleep_for(200ms);  // written whole by now
  std::ifstream launched(folder / "launched.txt", std::ios::binary);
  const std::string line((std::istreambuf_iterator<char>(launched)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(prefix + "/drive_c/Program Files/Google");
  EXPECT_EQ(line, "\"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe\" --app=http://127.0.0.1:" +
                      std::to_string(port) + " --window-size=1400,900");
}

TEST_F(WineExecutable, QuitAnswersByeAndEndsWithStatus0) {
  ChildProcess& app = start();
  const int port = bannerPort(app);
  ASSERT_GT(port, 0);
  Clock::time_point asked;
  inside([&] {
    asked = Clock::now();
    const auto answer = get(port, "/api/quit");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "\"bye\"\n");
  });
  const auto status = app.waitExit(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_GE(secondsSince(asked), 0.29);
}

TEST_F(WineExecutable, GoodbyeEndsItAboutThreeSecondsLaterUnlessAHeartbeatFollows) {
  ChildProcess& leaving = start();
  ChildProcess& staying = start({}, ownCopy("staying"));
  const int leavingPort = bannerPort(leaving);
  const int stayingPort = bannerPort(staying);
  ASSERT_GT(leavingPort, 0);
  ASSERT_GT(stayingPort, 0);
  Clock::time_point said;
  inside([&] {
    ASSERT_EQ(get(leavingPort, "/api/hb")->status, 204);
    said = Clock::now();
    ASSERT_EQ(get(leavingPort, "/api/bye")->status, 204);
    ASSERT_EQ(get(stayingPort, "/api/bye")->status, 204);
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(get(stayingPort, "/api/hb")->status, 204);  // a reloaded page
  });
  const auto status = leaving.waitExit(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_GE(secondsSince(said), 3.0);
  EXPECT_LT(secondsSince(said), 6.0);
  EXPECT_TRUE(staying.running());
  inside([&] { EXPECT_EQ(get(stayingPort, "/api/state")->status, 200); });
}

TEST_F(WineExecutable, ListenerFailureExitsWithStatus2) {
  // One ephemeral port in the namespace: the first instance takes it and
  // the second, from a folder of its own, cannot open its listener on one
  // the system picks. (A port kept by another test would be bound outside
  // the range.)
  ASSERT_TRUE(TestNetwork::command("ip netns exec " + namespace_ + " sysctl -qw net.ipv4.ip_local_port_range='40000 40000'"));
  ChildProcess& first = start({}, ownCopy());
  ASSERT_EQ(bannerPort(first), 40000);
  ChildProcess& second = start({}, ownCopy("second"));
  const auto status = second.waitExit(60s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 2);
  EXPECT_FALSE(second.readLine(100ms));  // no banner
  const std::string error = second.errorOutput();
  EXPECT_EQ(error.rfind("listen tcp 127.0.0.1:0: bind: ", 0), 0u) << error;
  EXPECT_EQ(error.find('\r'), std::string::npos) << error;
  EXPECT_EQ(error.back(), '\n');
}

TEST_F(WineExecutable, ARestartRightAfterAKillOpensTheSamePortWhichNoSecondInstanceShares) {
  const std::string program = ownCopy();
  int port = 0;
  {
    ChildProcess& first = start({}, program);
    port = bannerPort(first);
    ASSERT_GT(port, 0);
    std::ifstream kept(std::filesystem::path(program).parent_path() / "port");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), std::to_string(port) + "\n");
    // Answered connections the program closes linger on its port.
    inside([&] {
      for (int i = 0; i < 3; ++i) ASSERT_EQ(get(port, "/api/state")->status, 200);
    });
    kill(first.pid(), SIGKILL);
    ASSERT_TRUE(first.waitExit(10s));
  }
  ChildProcess& again = start({}, program);
  ASSERT_EQ(bannerPort(again), port);
  // An instance in another folder that kept the same port finds it taken
  // and serves on another.
  const std::string other = ownCopy("second");
  std::ofstream(std::filesystem::path(other).parent_path() / "port") << port << "\n";
  ChildProcess& second = start({}, other);
  const int secondPort = bannerPort(second);
  ASSERT_GT(secondPort, 0);
  EXPECT_NE(secondPort, port);
  inside([&] {
    EXPECT_EQ(get(port, "/api/state")->status, 200);
    EXPECT_EQ(get(secondPort, "/api/state")->status, 200);
  });
}

// One instance per folder: a second start there opens the running one's page
// and ends with 0; once the first is killed, the next start serves again.
TEST_F(WineExecutable, ASecondStartInTheSameFolderOpensTheFirstsPage) {
  const std::filesystem::path browsers = prefix + "/drive_c/Program Files/Google/Chrome/Application";
  std::filesystem::create_directories(browsers);
  std::filesystem::copy_file(windowsBuild + "/fake_browser.exe", browsers / "chrome.exe",
                             std::filesystem::copy_options::overwrite_existing);
  const auto launched = [&] {
    for (int i = 0; i < 300 && !std::filesystem::exists(browsers / "launched.txt"); ++i) std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(200ms);  // written whole by now
    std::ifstream file(browsers / "launched.txt", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::filesystem::remove(browsers / "launched.txt");
    return line;
  };
  const std::string program = ownCopy();
  ChildProcess& first = start({}, program);
  const int port = bannerPort(first);
  ASSERT_GT(port, 0);
  launched();  // the first start's own
  ChildProcess& second = start({}, program);
  EXPECT_EQ(second.readLine(60s).value_or(""),
            "OSPRELL LinkWeft already running at http://127.0.0.1:" + std::to_string(port) + "\n");
  EXPECT_EQ(second.waitExit(60s), 0);
  const std::string line = launched();
  std::filesystem::remove_all(prefix + "/drive_c/Program Files/Google");
  EXPECT_NE(line.find("--app=http://127.0.0.1:" + std::to_string(port) + " "), std::string::npos) << line;
  EXPECT_TRUE(first.running());

  kill(first.pid(), SIGKILL);
  ASSERT_TRUE(first.waitExit(30s));
  ChildProcess& again = start({}, program);
  EXPECT_EQ(bannerPort(again), port);
}

TEST_F(WineExecutable, MonitorProbesLoopbackTargets) {
  ChildProcess& app = start();
  const int port = bannerPort(app);
  ASSERT_GT(port, 0);
  inside([&] {
    // Never the default hosts: they go before anything starts.
    const json defaults = json::parse(get(port, "/api/state")->body)["stats"];
    for (const auto& target : defaults) {
      get(port, "/api/remove?id=" + target["id"].get<std::string>());
    }
    ASSERT_EQ(json::parse(get(port, "/api/state")->body)["stats"].size(), 0u);

    OpenPort open;
    const int closed = closedPort();
    get(port, "/api/config", R"({"interval":250,"timeout":1000})");
    get(port, "/api/add", R"({"name":"open","host":"127.0.0.1:)" + std::to_string(open.port()) + "\"}");
    get(port, "/api/add", R"({"name":"closed","host":"127.0.0.1:)" + std::to_string(closed) + "\"}");
    ASSERT_TRUE(get(port, "/api/start"));
    json stats;
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(100ms);
      stats = json::parse(get(port, "/api/state")->body)["stats"];
      if (stats.size() == 2 && stats[0]["sent"] >= 4 && stats[1]["sent"] >= 4) break;
    }
    get(port, "/api/stop");
    ASSERT_EQ(stats.size(), 2u);
    for (const auto& stat : stats) {
      if (stat["name"] == "open") {
        EXPECT_GE(stat["recv"], 4) << stat;
        EXPECT_EQ(stat["loss"], 0) << stat;
        EXPECT_TRUE(stat["status"] == "great" || stat["status"] == "good") << stat;
      } else {
        EXPECT_EQ(stat["recv"], 0) << stat;
        EXPECT_GE(stat["errors"], 4) << stat;
        EXPECT_EQ(stat["status"], "down") << stat;
      }
    }
  });
}

TEST_F(WineExecutable, GameTestInDemoMode) {
  ChildProcess& app = start({"LINKWEFT_DEMO=1"});
  const int port = bannerPort(app);
  ASSERT_GT(port, 0);
  inside([&] {
    ASSERT_EQ(get(port, "/api/gt/start", R"({"game":"valorant","pings":3})")->body, "\"ok\"\n");
    json run;
    for (int i = 0; i < 300 && !(run.is_object() && run["done"] == true); ++i) {
      std::this_thread::sleep_for(100ms);
      run = json::parse(get(port, "/api/gt/state")->body)["runs"]["valorant"];
    }
    ASSERT_EQ(run["done"], true) << run;
    ASSERT_FALSE(run["servers"].empty());
    for (const auto& server : run["servers"]) {
      EXPECT_EQ(server["state"], "done") << server;
      EXPECT_EQ(server["sent"], 3) << server;
      EXPECT_FALSE(server["grade"].get<std::string>().empty()) << server;
    }
  });
}

// The history file written by the Windows executable beside itself and read
// back by the next start.
TEST_F(WineExecutable, HistoryIsKeptAcrossStarts) {
  const std::filesystem::path folder = windowsBuild + "/history-test";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string program = (folder / "linkweft.exe").string();
  std::filesystem::copy_file(exe, program);
  int64_t id = 0;
  {
    ChildProcess& app = start({"LINKWEFT_DEMO=1"}, program);
    const int port = bannerPort(app);
    ASSERT_GT(port, 0);
    inside([&] {
      ASSERT_EQ(get(port, "/api/gt/start", R"({"game":"valorant","pings":3})")->body, "\"ok\"\n");
      json runs;
      for (int i = 0; i < 300 && !(runs.is_array() && !runs.empty()); ++i) {
        std::this_thread::sleep_for(100ms);
        runs = json::parse(get(port, "/api/history/runs")->body, nullptr, false);
      }
      ASSERT_EQ(runs.size(), 1u) << runs;
      EXPECT_EQ(runs[0]["kind"], "game");
      EXPECT_EQ(runs[0]["game"], "valorant");
      id = runs[0]["id"];
      EXPECT_EQ(get(port, "/api/history/label", R"({"id":)" + std::to_string(id) + R"(,"label":"Wi-Fi"})")->status, 200);
      get(port, "/api/quit");
    });
    EXPECT_EQ(app.waitExit(10s), 0);
  }
  std::ifstream file(folder / "history.db", std::ios::binary);
  std::string header(16, '\0');
  file.read(header.data(), 16);
  EXPECT_EQ(header, std::string("SQLite format 3\0", 16));

  ChildProcess& again = start({"LINKWEFT_DEMO=1"}, program);
  const int port = bannerPort(again);
  ASSERT_GT(port, 0);
  inside([&] {
    json run;
    for (int i = 0; i < 100 && !run.is_object(); ++i) {
      const auto answer = get(port, "/api/history/run?id=" + std::to_string(id));
      if (answer && answer->status == 200) run = json::parse(answer->body);
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(run.is_object());
    EXPECT_EQ(run["label"], "Wi-Fi");
    EXPECT_EQ(run["state"]["game"], "valorant");
    EXPECT_FALSE(run["state"]["servers"].empty());
  });
  std::filesystem::remove_all(folder);
}

// The Windows probes through a real router, run as network_tests.exe in the
// host namespace of a test network.
TEST_F(WineExecutable, ProbesThroughTheNamespaceRouter) {
  std::string why;
  const auto network = TestNetwork::create(why);
  ASSERT_TRUE(network) << why;
  int listener = -1;
  int port = 0;
  runInNamespace(network->destination(), [&] {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any);
    listen(listener, 64);
    socklen_t length = sizeof any;
    getsockname(listener, reinterpret_cast<sockaddr*>(&any), &length);
    port = ntohs(any.sin_port);
  });
  ASSERT_GT(port, 0);
  std::unique_ptr<UdpEcho> echo;
  runInNamespace(network->destination(), [&] {
    echo = std::make_unique<UdpEcho>(TestNetwork::destinationAddress, 0, UdpEcho::Mode::answer);
  });
  ASSERT_TRUE(echo);
  ChildProcess probes({"/usr/sbin/ip", "netns", "exec", network->host(), "/usr/bin/env",
                       "LINKWEFT_TEST_PORT=" + std::to_string(port),
                       "LINKWEFT_TEST_UDP_PORT=" + std::to_string(echo->port()), "/usr/bin/wine",
                       windowsBuild + "/network_tests.exe", "--gtest_brief=1"});
  const auto status = probes.waitExit(120s);
  std::string output;
  while (const auto line = probes.readLine(100ms)) output += *line;
  close(listener);
  ASSERT_TRUE(status) << output;
  EXPECT_EQ(*status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 4 tests."), std::string::npos) << output;
}

TEST_F(WineExecutable, HeadlessServesMetricsWithTheTokenAndEndsOnQuit) {
  std::unique_ptr<OpenPort> open;
  int metricsPort = 0;
  inside([&] {
    open = std::make_unique<OpenPort>();
    metricsPort = closedPort();
  });
  const std::string program = ownCopy("headless");
  const std::string folder = std::filesystem::path(program).parent_path().string();
  std::ofstream(folder + "/targets.txt") << "127.0.0.1:" << open->port() << " Open custom\n";
  std::ofstream(folder + "/token.txt") << "wine-token\n";
  ChildProcess& app = run({}, {"/usr/bin/wine", program, "--headless", "--targets", "Z:" + folder + "/targets.txt",
                               "--metrics", "127.0.0.1:" + std::to_string(metricsPort), "--metrics-token-file",
                               "Z:" + folder + "/token.txt"});
  const int port = bannerPort(app);
  ASSERT_GT(port, 0);
  inside([&] {
    httplib::Client metrics("127.0.0.1", metricsPort);
    metrics.set_read_timeout(30s);
    const httplib::Headers token{{"Authorization", "Bearer wine-token"}};
    std::string body;
    for (int i = 0; i < 100 && body.find("linkweft_target_up{") == std::string::npos; ++i) {
      std::this_thread::sleep_for(200ms);
      const auto answer = metrics.Get("/metrics", token);
      if (answer && answer->status == 200) body = answer->body;
    }
    EXPECT_NE(body.find("linkweft_target_up{target=\"127.0.0.1:" + std::to_string(open->port()) +
                        "\",name=\"Open\",group=\"custom\"} 1\n"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("process_resident_memory_bytes "), std::string::npos);
    EXPECT_EQ(metrics.Get("/metrics")->status, 401);
    EXPECT_EQ(metrics.Get("/api/state", token)->status, 404);
    ASSERT_TRUE(get(port, "/api/quit"));
  });
  EXPECT_EQ(app.waitExit(60s), std::optional<int>(0));
}

// taskkill without /F asks a program's windows to close, as the task manager's
// "End task" does; a headless instance has no console, so a window that is
// never shown hears it, and the stop is as clean as the quit request's: the
// minute in progress is written and the status is 0.
TEST_F(WineExecutable, HeadlessAskedToCloseWritesItsMinuteAndEndsWithZero) {
  std::unique_ptr<OpenPort> open;
  inside([&] { open = std::make_unique<OpenPort>(); });
  const std::string program = ownCopy("closed");
  const std::string folder = std::filesystem::path(program).parent_path().string();
  std::ofstream(folder + "/targets.txt") << "127.0.0.1:" << open->port() << " Open custom\n";
  const std::vector<std::string> command{"/usr/bin/wine", program, "--headless", "--targets",
                                         "Z:" + folder + "/targets.txt"};
  const std::string target = "127.0.0.1:" + std::to_string(open->port());
  {
    ChildProcess& app = run({}, command);
    const int port = bannerPort(app);
    ASSERT_GT(port, 0);
    inside([&] {
      int received = 0;
      for (int i = 0; i < 100 && received < 2; ++i) {
        std::this_thread::sleep_for(200ms);
        const json state = json::parse(get(port, "/api/state")->body, nullptr, false);
        if (state.is_object() && !state["stats"].empty()) received = state["stats"][0].value("recv", 0);
      }
      EXPECT_GE(received, 2);
    });
    ASSERT_TRUE(TestNetwork::command("wine taskkill /IM linkweft.exe"));
    EXPECT_EQ(app.waitExit(30s), std::optional<int>(0));
  }
  ChildProcess& again = run({}, command);
  const int port = bannerPort(again);
  ASSERT_GT(port, 0);
  inside([&] {
    const std::string targets = get(port, "/api/history/targets?from=0&to=4000000000")->body;
    EXPECT_NE(targets.find("\"" + target + "\""), std::string::npos) << targets;
    get(port, "/api/quit");
  });
  EXPECT_EQ(again.waitExit(30s), std::optional<int>(0));
}

}  // namespace
