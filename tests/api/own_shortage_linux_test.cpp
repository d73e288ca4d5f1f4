// Attempts made while the program itself has no descriptor left tell nothing
// about the target: the monitor neither counts them nor hands them on (where
// they would make outages). The shortage is made in a child process with a
// descriptor limit of its own, so that the test program keeps its own.
#include "monitor/monitor_engine.h"
#include "net/resolver.h"
#include "support/loopback_ports.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Runs work in a forked child and returns what it wrote, or "" when it died.
std::string inChild(const std::function<std::string()>& work) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "";
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeEnds[0]);
    const std::string out = work();
    const ssize_t ignored = write(pipeEnds[1], out.data(), out.size());
    (void)ignored;
    _exit(0);
  }
  close(pipeEnds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  close(pipeEnds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "";
}

// Takes every descriptor left under the limit; gives them back when destroyed.
class AllDescriptors {
 public:
  AllDescriptors() {
    for (int fd; (fd = dup(0)) >= 0;) taken_.push_back(fd);
    why_ = errno;
  }
  ~AllDescriptors() {
    for (int fd : taken_) close(fd);
  }
  int why() const { return why_; }

 private:
  std::vector<int> taken_;
  int why_ = 0;
};

TEST(OwnShortage, TheMonitorCountsNoAttemptItHadNoDescriptorFor) {
  OpenPort open;
  const std::string out = inChild([&] {
    const rlimit low{128, 128};
    if (setrlimit(RLIMIT_NOFILE, &low) != 0) return std::string("{}");
    SystemResolver resolver;
    MonitorEngine engine({{"open", "Open", "127.0.0.1", open.port(), "custom"}}, resolver, {4000ms, 100ms});
    std::atomic<int> handedOn{0};
    std::atomic<int> failuresHandedOn{0};
    engine.onProbed([&](const Target&, const ConnectOutcome& outcome, double) {
      ++handedOn;
      if (!outcome.connected) ++failuresHandedOn;
    });
    engine.configure(200, 300);
    engine.start();
    std::this_thread::sleep_for(500ms);
    int why = 0;
    {
      AllDescriptors all;
      why = all.why();
      std::this_thread::sleep_for(1500ms);
    }
    std::this_thread::sleep_for(500ms);
    engine.stop();
    std::this_thread::sleep_for(400ms);
    json result = json::parse(engine.state().text())["stats"][0];
    result["why"] = why;
    result["handedOn"] = handedOn.load();
    result["failuresHandedOn"] = failuresHandedOn.load();
    return result.dump();
  });
  ASSERT_FALSE(out.empty()) << "the child died";
  const json stat = json::parse(out);
  ASSERT_EQ(stat.value("why", 0), EMFILE) << out;
  EXPECT_GE(stat["recv"].get<int>(), 4);
  EXPECT_EQ(stat["sent"], stat["recv"]);
  EXPECT_EQ(stat["errors"], 0);
  EXPECT_EQ(stat["timeouts"], 0);
  EXPECT_EQ(stat["loss"], 0);
  EXPECT_EQ(stat["status"], "great");
  EXPECT_EQ(stat["failuresHandedOn"], 0);
  EXPECT_EQ(stat["handedOn"], stat["recv"]);
}

}  // namespace
