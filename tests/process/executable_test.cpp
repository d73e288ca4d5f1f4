// What only the real executable shows: the banner, the version, the exit
// statuses, the watchdog's goodbye rule and the quit request.
#include "support/child_process.h"
#include "version.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <regex>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Running {
  Running() : process({LINKWEFT_EXE}) {
    const auto banner = process.readLine(10s);
    EXPECT_TRUE(banner);
    line = banner.value_or("");
    std::smatch match;
    if (std::regex_match(line, match, std::regex(R"(OSPRELL LinkWeft running at http://127\.0\.0\.1:(\d+)\n)"))) {
      port = std::stoi(match[1]);
    }
  }
  httplib::Result get(const std::string& path) {
    httplib::Client client("127.0.0.1", port);
    return client.Get(path);
  }
  ChildProcess process;
  std::string line;
  int port = 0;
};

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TEST(Executable, PrintsTheBannerAndEachInstanceGetsItsOwnPort) {
  Running first;
  Running second;
  ASSERT_GT(first.port, 0) << first.line;
  ASSERT_GT(second.port, 0) << second.line;
  EXPECT_NE(first.port, second.port);
  EXPECT_EQ(first.get("/api/speedsources")->status, 200);
  EXPECT_EQ(second.get("/")->status, 200);
}

TEST(Executable, VersionPrintsOneLineAndEndsWithoutServing) {
  ChildProcess process({LINKWEFT_EXE, "--version"});
  const auto line = process.readLine(10s);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "LinkWeft " + std::string(linkweftVersion) + "\n");
  EXPECT_TRUE(std::regex_match(*line, std::regex(R"(LinkWeft \d+\.\d+\.\d+\n)"))) << *line;
  // A server would wait for its page for minutes.
  const auto status = process.waitExit(5s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(process.errorOutput(), "");
}

TEST(Executable, QuitAnswersByeAndEndsAbout300msLater) {
  Running app;
  const auto start = Clock::now();
  auto answer = app.get("/api/quit");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "\"bye\"\n");
  const auto status = app.process.waitExit(3s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_GE(secondsSince(start), 0.29);
  EXPECT_LT(secondsSince(start), 0.8);
}

TEST(Executable, GoodbyeEndsItThreeToFourSecondsLater) {
  Running app;
  ASSERT_EQ(app.get("/api/hb")->status, 204);
  const auto start = Clock::now();
  ASSERT_EQ(app.get("/api/bye")->status, 204);
  const auto status = app.process.waitExit(6s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_GE(secondsSince(start), 3.0);
  EXPECT_LT(secondsSince(start), 4.3);
}

TEST(Executable, AHeartbeatAfterGoodbyeKeepsItAlive) {
  Running app;
  ASSERT_EQ(app.get("/api/bye")->status, 204);
  std::this_thread::sleep_for(1s);
  ASSERT_EQ(app.get("/api/hb")->status, 204);  // a reloaded page
  EXPECT_FALSE(app.process.waitExit(5s));
  EXPECT_EQ(app.get("/api/state")->status, 200);
}

TEST(Executable, ListenerFailureExitsWithStatus2) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to narrow the port range inside a network namespace";
  // In a namespace of its own with a single ephemeral port, a first instance
  // takes the port and the second cannot open its listener.
  const std::string exe = LINKWEFT_EXE;
  const std::string script = "ip link set lo up && sysctl -qw net.ipv4.ip_local_port_range='40000 40000' && { " + exe +
                             " >/dev/null & first=$!; sleep 0.5; " + exe + "; status=$?; kill $first; exit $status; }";
  ChildProcess process({"/usr/bin/unshare", "--net", "/bin/sh", "-c", script});
  const auto status = process.waitExit(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 2);
  EXPECT_FALSE(process.readLine(100ms));  // no banner
  EXPECT_EQ(process.errorOutput(), "listen tcp 127.0.0.1:0: bind: Address already in use\n");
}

}  // namespace
