// The unattended start: headless until a stop signal, a targets file, and the
// scrapers' listener with its token.
#include "history/store/sqlite_db.h"
#include "support/child_process.h"
#include "support/loopback_ports.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <functional>
#include <optional>
#include <regex>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

// A file written into the folder; its full name.
std::string written(const TempFolder& folder, const std::string& name, const std::string& text) {
  folder.write(name, text);
  return (folder.path() / name).string();
}

// The executable in a folder of its own, so that its history and kept port
// are the test's, started with the options made for that folder.
struct Headless {
  // environment: NAME=VALUE settings for the program.
  explicit Headless(const std::function<std::vector<std::string>(const TempFolder&)>& options,
                    const std::vector<std::string>& environment = {}) {
    fs::copy_file(LINKWEFT_EXE, folder.path() / "linkweft");
    std::vector<std::string> argv{"/usr/bin/env"};
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.push_back((folder.path() / "linkweft").string());
    for (const std::string& option : options(folder)) argv.push_back(option);
    process.emplace(argv);
  }
  int startedPort() {
    const std::string line = process->readLine(10s).value_or("");
    std::smatch match;
    if (std::regex_search(line, match, std::regex(R"(running at http://127\.0\.0\.1:(\d+)\n)"))) {
      return std::stoi(match[1]);
    }
    return 0;
  }
  TempFolder folder;
  std::optional<ChildProcess> process;
};

json state(int port) {
  httplib::Client client("127.0.0.1", port);
  const auto answer = client.Get("/api/state");
  return answer ? json::parse(answer->body, nullptr, false) : json();
}

int64_t sentTo(const json& answer, const std::string& name) {
  if (!answer.contains("stats")) return 0;
  for (const json& stat : answer["stats"]) {
    if (stat["name"] == name) return stat["sent"];
  }
  return 0;
}

int64_t storedSent(const fs::path& file, const std::string& name) {
  DbError error;
  auto db = Database::open(file, false, 1000, error);
  if (!db) return -1;
  return db
      ->scalar("SELECT coalesce(sum(sent), 0) FROM minutes JOIN targets ON targets.id = minutes.target "
               "WHERE targets.name = '" + name + "'")
      .value_or(-1);
}

TEST(Headless, ProbesItsTargetsAtOnceAndStopsCleanlyOnASignalWithTheHistoryWritten) {
  for (const int signal : {SIGTERM, SIGINT}) {
    OpenPort open;
    Headless run([&](const TempFolder& folder) -> std::vector<std::string> {
      return {"--headless", "--targets",
              written(folder, "targets.txt", "127.0.0.1:" + std::to_string(open.port()) + " Open custom\n")};
    });
    const int port = run.startedPort();
    ASSERT_NE(port, 0);
    // No page ever comes: the watchdog would end it after 180 s; nothing ends it here.
    int64_t sent = 0;
    for (int i = 0; i < 100 && sent < 3; ++i) {
      std::this_thread::sleep_for(100ms);
      sent = sentTo(state(port), "Open");
    }
    ASSERT_GE(sent, 3) << "the monitor starts without a page";
    kill(run.process->pid(), signal);
    EXPECT_EQ(run.process->waitExit(5s), std::optional<int>(0));
    EXPECT_GE(storedSent(run.folder.path() / "history.db", "Open"), sent) << "the minute in progress is written";
  }
}

TEST(Headless, RefusesABadStartWithStatus2AndALineSayingWhy) {
  struct Case {
    std::string targets;  // written to targets.txt when not empty
    std::vector<std::string> options;
    std::string error;
  };
  const std::vector<Case> cases{
      {"127.0.0.1:1 one custom\n127.0.0.1 two custom\n", {"--headless", "--targets", "targets.txt"},
       "targets.txt: line 2: \"127.0.0.1\" needs a port from 1 to 65535"},
      {"", {"--headless", "--targets", "missing.txt"}, "cannot read the targets file"},
      {"", {"--headless", "--metrics", "0.0.0.0:9"}, "--metrics on 0.0.0.0 needs --metrics-token-file"},
      {"", {"--headless", "--metrics", "127.example.com:9"}, "--metrics on 127.example.com needs --metrics-token-file"},
      {"", {"--headless", "--games", "nosuchgame", "--every", "5"}, "--games: unknown game nosuchgame"},
      {"", {"--nonsense"}, "unknown option --nonsense"},
  };
  for (const Case& each : cases) {
    Headless run([&](const TempFolder& folder) {
      std::vector<std::string> options = each.options;
      if (!each.targets.empty()) folder.write("targets.txt", each.targets);
      for (std::string& option : options) {
        if (option == "targets.txt") option = (folder.path() / option).string();
      }
      return options;
    });
    EXPECT_EQ(run.process->waitExit(5s), std::optional<int>(2)) << each.error;
    EXPECT_NE(run.process->errorOutput().find(each.error), std::string::npos) << run.process->errorOutput();
  }
}

TEST(Headless, HelpListsTheOptions) {
  ChildProcess process({LINKWEFT_EXE, "--help"});
  const std::string first = process.readLine(5s).value_or("");
  EXPECT_EQ(first, "Usage: linkweft [options]\n");
  EXPECT_EQ(process.waitExit(5s), std::optional<int>(0));
}

TEST(Headless, TheMetricsListenerAnswersOnlyMetricsAndOnlyWithTheToken) {
  OpenPort open;
  const int metricsPort = closedPort();
  Headless run([&](const TempFolder& folder) -> std::vector<std::string> {
    return {"--headless",
            "--targets",
            written(folder, "targets.txt", "127.0.0.1:" + std::to_string(open.port()) + " Open ir\n"),
            "--metrics",
            "127.0.0.1:" + std::to_string(metricsPort),
            "--metrics-token-file",
            written(folder, "token", "s3cret\n")};
  });
  ASSERT_NE(run.startedPort(), 0);
  httplib::Client client("127.0.0.1", metricsPort);
  // A scraper names the address it scrapes: no Host rule here.
  const httplib::Headers right{{"Authorization", "Bearer s3cret"}, {"Host", "fleet.example:9477"}};
  EXPECT_EQ(client.Get("/metrics")->status, 401);
  EXPECT_EQ(client.Get("/metrics", {{"Authorization", "Bearer s3cre"}})->status, 401);
  EXPECT_EQ(client.Get("/api/state", right)->status, 404);
  EXPECT_EQ(client.Get("/", right)->status, 404);
  std::string body;
  for (int i = 0; i < 50 && body.find("linkweft_target_attempts_total{") == std::string::npos; ++i) {
    std::this_thread::sleep_for(100ms);
    const auto answer = client.Get("/metrics", right);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    body = answer->body;
  }
  const std::string labels = "{target=\"127.0.0.1:" + std::to_string(open.port()) + "\",name=\"Open\",group=\"ir\"}";
  EXPECT_NE(body.find("linkweft_target_up" + labels + " 1\n"), std::string::npos) << body;
  EXPECT_NE(body.find("linkweft_build_info{version=\""), std::string::npos);
  EXPECT_NE(body.find("process_resident_memory_bytes "), std::string::npos);
  httplib::Headers open_metrics = right;
  open_metrics.emplace("Accept", "application/openmetrics-text;version=1.0.0");
  const auto answer = client.Get("/metrics", open_metrics);
  EXPECT_EQ(answer->get_header_value("Content-Type"), "application/openmetrics-text; version=1.0.0; charset=utf-8");
  EXPECT_TRUE(answer->body.ends_with("# EOF\n"));
  kill(run.process->pid(), SIGTERM);
  EXPECT_EQ(run.process->waitExit(5s), std::optional<int>(0));
}

TEST(Headless, TestsTheScheduledGamesAtOnceAndShowsTheirRegions) {
  const int metricsPort = closedPort();
  OpenPort open;
  Headless run([&](const TempFolder& folder) -> std::vector<std::string> {
    return {"--headless",
            "--targets",
            written(folder, "targets.txt", "127.0.0.1:" + std::to_string(open.port()) + " Open custom\n"),
            "--metrics",
            "127.0.0.1:" + std::to_string(metricsPort),
            "--games",
            "valorant",
            "--every",
            "5"};
  }, {"LINKWEFT_DEMO=1"});
  const int port = run.startedPort();
  ASSERT_NE(port, 0);
  httplib::Client metrics("127.0.0.1", metricsPort);
  std::string body;
  for (int i = 0; i < 300 && body.find("linkweft_region_grade{") == std::string::npos; ++i) {
    std::this_thread::sleep_for(100ms);
    const auto answer = metrics.Get("/metrics");
    if (answer) body = answer->body;
  }
  EXPECT_NE(body.find("linkweft_region_grade{game=\"valorant\",region=\""), std::string::npos) << body;
  EXPECT_NE(body.find("linkweft_region_latency_seconds{game=\"valorant\""), std::string::npos);
  httplib::Client page("127.0.0.1", port);
  json runs;
  for (int i = 0; i < 100 && !(runs.is_array() && !runs.empty()); ++i) {
    const auto answer = page.Get("/api/history/runs?limit=5");
    if (answer) runs = json::parse(answer->body, nullptr, false);
    if (!(runs.is_array() && !runs.empty())) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(runs.is_array() && !runs.empty()) << "the scheduled test is kept in the history";
  kill(run.process->pid(), SIGTERM);
  EXPECT_EQ(run.process->waitExit(5s), std::optional<int>(0));
}

}  // namespace
