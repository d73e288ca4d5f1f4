// The history file survives the program being killed at any moment: the
// executable, in a folder of its own, is killed (SIGKILL) while it writes,
// again and again; every time the file passes SQLite's integrity check,
// nothing stored before is lost, and of the live monitor at most the minute
// in progress is missing.
#include "base/clock.h"
#include "history/store/sqlite_db.h"
#include "support/child_process.h"
#include "support/loopback_ports.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <random>
#include <regex>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

// The executable copied into folder, so that its history file is the test's own.
fs::path copiedProgram(const TempFolder& folder) {
  const fs::path copy = folder.path() / "linkweft";
  fs::copy_file(LINKWEFT_EXE, copy);
  return copy;
}

struct Program {
  explicit Program(const fs::path& exe) : process({"/usr/bin/env", "LINKWEFT_DEMO=1", exe.string()}) {
    const std::string line = process.readLine(10s).value_or("");
    std::smatch match;
    if (std::regex_search(line, match, std::regex(R"(:(\d+)\n)"))) port = std::stoi(match[1]);
  }
  httplib::Client client() const {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(5s);
    return client;
  }
  bool historyOn() {
    for (int i = 0; i < 300; ++i) {
      const auto answer = client().Get("/api/history/status");
      if (answer && json::parse(answer->body)["on"] == true) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  void kill() {
    ::kill(process.pid(), SIGKILL);
    process.waitExit(5s);
  }
  ChildProcess process;
  int port = 0;
};

// Label after label on one run, each a transaction of the writer, until stop.
std::jthread labelling(const Program& program, int64_t id) {
  return std::jthread([&program, id](std::stop_token stop) {
    auto client = program.client();
    for (int i = 0; !stop.stop_requested(); ++i) {
      client.Post("/api/history/label", R"({"id":)" + std::to_string(id) + R"(,"label":"try )" + std::to_string(i) + "\"}",
                  "application/json");
    }
  });
}

struct Checked {
  bool intact = false;
  int64_t runs = 0;
};

Checked checkFile(const fs::path& file) {
  DbError error;
  auto db = Database::open(file, false, 1000, error);
  if (!db) return {};
  Statement check(*db, "PRAGMA integrity_check");
  const bool intact = check.step() && check.text(0) == "ok";
  return {intact, db->scalar("SELECT count(*) FROM runs").value_or(-1)};
}

// A stopped demo pre-check: one run in the history.
void oneRun(Program& program) {
  auto client = program.client();
  client.Post("/api/pre/start", R"({"game":"cs2","secs":10})", "application/json");
  std::this_thread::sleep_for(300ms);
  client.Post("/api/pre/stop", "", "application/json");
}

int64_t newestRun(Program& program) {
  for (int i = 0; i < 200; ++i) {
    const json runs = json::parse(program.client().Get("/api/history/runs?limit=1")->body, nullptr, false);
    if (runs.is_array() && !runs.empty()) return runs[0]["id"];
    std::this_thread::sleep_for(20ms);
  }
  return 0;
}

TEST(HistoryKill, TheFileStaysWholeAndAtMostTheMinuteInProgressIsLost) {
  TempFolder folder;
  const fs::path exe = copiedProgram(folder);
  const fs::path file = folder.path() / "history.db";
  OpenPort listener;
  int64_t endedMinute = 0;  // the end of a minute in which the monitor probed for 2 s or more
  {
    // The live monitor on one loopback target, every 200 ms, killed just
    // after the first minute that ended is due on disk.
    Program program(exe);
    ASSERT_GT(program.port, 0);
    ASSERT_TRUE(program.historyOn());
    auto client = program.client();
    for (const json& stat : json::parse(client.Get("/api/state")->body)["stats"]) {
      client.Get("/api/remove?id=" + stat["id"].get<std::string>());
    }
    client.Post("/api/add", R"({"name":"here","host":"127.0.0.1:)" + std::to_string(listener.port()) + "\"}",
                "application/json");
    client.Post("/api/config", R"({"Interval":200,"Timeout":1000})", "application/json");
    client.Post("/api/start", "", "application/json");
    endedMinute = ((unixMillis() + 2000) / 60000 + 1) * 60;
    oneRun(program);
    const int64_t id = newestRun(program);
    ASSERT_GT(id, 0);
    auto labels = labelling(program, id);
    while (unixSeconds() < endedMinute + 4) std::this_thread::sleep_for(100ms);
    program.kill();
  }
  const Checked after = checkFile(file);
  EXPECT_TRUE(after.intact);
  EXPECT_EQ(after.runs, 1);
  DbError error;
  auto db = Database::open(file, false, 1000, error);
  ASSERT_TRUE(db);
  EXPECT_GT(db->scalar("SELECT sent FROM minutes WHERE t = " + std::to_string(endedMinute - 60)).value_or(0), 0)
      << "the minute that had ended was on disk";
  db.reset();

  // Killed at random moments while labels and runs are being written.
  std::mt19937 random(7);
  int64_t runs = after.runs;
  for (int round = 0; round < 15; ++round) {
    Program program(exe);
    ASSERT_GT(program.port, 0);
    ASSERT_TRUE(program.historyOn()) << "round " << round;
    auto labels = labelling(program, newestRun(program));
    program.client().Post("/api/gt/start", R"({"game":"*","pings":3})", "application/json");
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 700));
    program.kill();
    labels.request_stop();
    const Checked checked = checkFile(file);
    EXPECT_TRUE(checked.intact) << "round " << round;
    EXPECT_GE(checked.runs, runs) << "round " << round;
    runs = checked.runs;
  }
}

}  // namespace
