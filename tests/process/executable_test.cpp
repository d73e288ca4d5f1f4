// What only the real executable shows: the banner, the version, the exit
// statuses, the watchdog's goodbye rule and the quit request.
#include "base/whole_file.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "version.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <regex>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Running {
  explicit Running(const std::string& exe = LINKWEFT_EXE) : process({exe}) {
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

// The executable copied into a folder of its own, so that the port it keeps
// there is this test's alone.
struct OwnCopy {
  OwnCopy() { std::filesystem::copy_file(LINKWEFT_EXE, folder.path() / "linkweft"); }
  std::string exe() const { return (folder.path() / "linkweft").string(); }
  std::string keptPort() const { return readWholeFile(folder.path() / "port").value_or("none"); }
  TempFolder folder;
};

// The errno of binding 127.0.0.1:port with the options that would share a
// port with a listener that allows it; 0 when the bind succeeds.
int bindSharingError(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const int error = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
  close(fd);
  return error;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TEST(Executable, PrintsTheBannerAndEachInstanceGetsItsOwnPort) {
  OwnCopy one;
  OwnCopy other;
  Running first(one.exe());
  Running second(other.exe());
  ASSERT_GT(first.port, 0) << first.line;
  ASSERT_GT(second.port, 0) << second.line;
  EXPECT_NE(first.port, second.port);
  EXPECT_EQ(first.get("/api/speedsources")->status, 200);
  EXPECT_EQ(second.get("/")->status, 200);
}

TEST(Executable, NoOtherSocketCanShareItsPort) {
  OwnCopy copy;
  Running first(copy.exe());
  ASSERT_GT(first.port, 0) << first.line;
  EXPECT_EQ(copy.keptPort(), std::to_string(first.port) + "\n");
  EXPECT_EQ(bindSharingError(first.port), EADDRINUSE);
  // An instance in another folder that kept the same port finds it taken
  // and serves on another.
  OwnCopy other;
  ASSERT_TRUE(writeFileReplacing(other.folder.path() / "port", std::to_string(first.port) + "\n"));
  Running second(other.exe());
  ASSERT_GT(second.port, 0) << second.line;
  EXPECT_NE(second.port, first.port);
  EXPECT_EQ(other.keptPort(), std::to_string(second.port) + "\n");
  EXPECT_EQ(first.get("/api/state")->status, 200);
  EXPECT_EQ(second.get("/api/state")->status, 200);
}

TEST(Executable, ARestartRightAfterAKillOpensTheSamePort) {
  OwnCopy copy;
  int port = 0;
  {
    Running first(copy.exe());
    ASSERT_GT(first.port, 0) << first.line;
    port = first.port;
    // Answered connections the program closes linger in TIME_WAIT on its port.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(first.get("/api/state")->status, 200);
    kill(first.process.pid(), SIGKILL);
    ASSERT_TRUE(first.process.waitExit(5s));
  }
  Running again(copy.exe());
  EXPECT_EQ(again.port, port) << again.line;
  EXPECT_EQ(again.get("/api/state")->status, 200);
}

// One instance per folder: a second start there names the running one's
// page (opening it where there is a graphical session) and ends with 0; once
// the first is killed, nothing it left stops the next start.
TEST(Executable, ASecondStartInTheSameFolderHandsOverToTheFirst) {
  OwnCopy copy;
  Running first(copy.exe());
  ASSERT_GT(first.port, 0) << first.line;
  ASSERT_EQ(first.get("/api/history/status")->status, 200);
  {
    ChildProcess second({copy.exe()});
    EXPECT_EQ(second.readLine(10s).value_or(""),
              "OSPRELL LinkWeft already running at http://127.0.0.1:" + std::to_string(first.port) + "\n");
    EXPECT_EQ(second.waitExit(10s), 0);
  }
  EXPECT_EQ(first.get("/api/state")->status, 200);
  EXPECT_EQ(copy.keptPort(), std::to_string(first.port) + "\n");

  kill(first.process.pid(), SIGKILL);
  ASSERT_TRUE(first.process.waitExit(5s));
  Running again(copy.exe());
  EXPECT_EQ(again.port, first.port) << again.line;
  EXPECT_EQ(again.get("/api/state")->status, 200);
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

// On a busy machine a beat the closing page sent just before its goodbye can
// arrive after it; each beat names its page, so only another page's beat
// (a reload) keeps the program alive.
TEST(Executable, AfterAGoodbyeOnlyAnotherPagesBeatKeepsItAlive) {
  struct Case {
    const char* beatAfterGoodbye;
    bool ends;
  };
  for (const Case& c : {Case{"/api/hb?page=closing1", true}, Case{"/api/hb?page=reloaded2", false}}) {
    Running app;
    ASSERT_EQ(app.get("/api/hb?page=closing1")->status, 204);
    ASSERT_EQ(app.get("/api/bye?page=closing1")->status, 204);
    // Times are kept to the millisecond: a reloaded page's first beat is never in the goodbye's.
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(app.get(c.beatAfterGoodbye)->status, 204);
    EXPECT_EQ(app.process.waitExit(5s).has_value(), c.ends) << c.beatAfterGoodbye;
  }
}

TEST(Executable, ListenerFailureExitsWithStatus2) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to narrow the port range inside a network namespace";
  // In a namespace of its own with a single ephemeral port, a first instance
  // takes the port and a second, in another folder that kept the same port,
  // cannot open its listener, neither on that port nor on one the system picks.
  OwnCopy copy;
  OwnCopy other;
  ASSERT_TRUE(writeFileReplacing(other.folder.path() / "port", "40000\n"));
  const std::string script = "ip link set lo up && sysctl -qw net.ipv4.ip_local_port_range='40000 40000' && { " +
                             copy.exe() + " >/dev/null & first=$!; sleep 0.5; " + other.exe() +
                             "; status=$?; kill $first; exit $status; }";
  ChildProcess process({"/usr/bin/unshare", "--net", "/bin/sh", "-c", script});
  const auto status = process.waitExit(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 2);
  EXPECT_FALSE(process.readLine(100ms));  // no banner
  EXPECT_EQ(process.errorOutput(), "listen tcp 127.0.0.1:0: bind: Address already in use\n");
}

}  // namespace
