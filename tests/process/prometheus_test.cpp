// A real Prometheus server scrapes a headless instance probing loopback
// targets (one answering, one refusing, one silent); what its query API
// returns agrees with "/api/state" over the same window, a wrong token is
// refused, and a restart of the program is a counter reset that rate() takes.
#include "support/child_process.h"
#include "support/loopback_ports.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

const char* const prometheusProgram = "/usr/bin/prometheus";

// What promtool says of an exposition; empty when it finds nothing wrong.
std::string promtoolComplaints(const TempFolder& folder, const std::string& exposition) {
  folder.write("scrape.txt", exposition);
  const std::string command =
      "/usr/bin/promtool check metrics < '" + (folder.path() / "scrape.txt").string() + "' 2>&1; echo status $?";
  FILE* pipe = popen(command.c_str(), "r");
  std::string said;
  char buffer[4096];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) said.append(buffer, got);
  pclose(pipe);
  return said == "status 0\n" ? "" : said;
}

std::string target(int port) { return "127.0.0.1:" + std::to_string(port); }

struct Fleet {
  Fleet() {
    fs::copy_file(LINKWEFT_EXE, folder.path() / "linkweft");
    folder.write("targets.txt", target(open.port()) + " Answering custom\n" + target(refused) + " Refusing custom\n" +
                                    target(silent.port()) + " Silent custom\n");
    folder.write("token", "fleet-token\n");
    folder.write("wrong", "not-the-token\n");
    folder.write("prometheus.yml", "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                                   "scrape_configs:\n"
                                   "  - job_name: fleet\n    authorization:\n      credentials_file: " +
                                       (folder.path() / "token").string() +
                                       "\n    static_configs:\n      - targets: ['" + target(metricsPort) + "']\n" +
                                       "  - job_name: wrongtoken\n    authorization:\n      credentials_file: " +
                                       (folder.path() / "wrong").string() +
                                       "\n    static_configs:\n      - targets: ['" + target(metricsPort) + "']\n");
  }
  void startProgram() {
    program.emplace(std::vector<std::string>{(folder.path() / "linkweft").string(), "--headless", "--targets",
                                             (folder.path() / "targets.txt").string(), "--metrics",
                                             target(metricsPort), "--metrics-token-file",
                                             (folder.path() / "token").string()});
    const std::string line = program->readLine(10s).value_or("");
    std::smatch match;
    if (std::regex_search(line, match, std::regex(R"(:(\d+)\n)"))) pagePort = std::stoi(match[1]);
  }
  void stopProgram() {
    kill(program->pid(), SIGTERM);
    EXPECT_EQ(program->waitExit(5s), std::optional<int>(0));
    program.reset();
  }
  bool startPrometheus() {
    prometheus.emplace(std::vector<std::string>{
        prometheusProgram, "--config.file=" + (folder.path() / "prometheus.yml").string(),
        "--storage.tsdb.path=" + (folder.path() / "tsdb").string(), "--web.listen-address=" + target(promPort),
        "--log.level=error"});
    httplib::Client client("127.0.0.1", promPort);
    for (int i = 0; i < 200; ++i) {
      const auto answer = client.Get("/-/ready");
      if (answer && answer->status == 200) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  // The values of an instant query, by the label given.
  std::map<std::string, double> query(const std::string& promql, const std::string& by) {
    httplib::Client client("127.0.0.1", promPort);
    const auto answer = client.Get("/api/v1/query", httplib::Params{{"query", promql}}, httplib::Headers{});
    std::map<std::string, double> values;
    if (!answer) return values;
    const json body = json::parse(answer->body, nullptr, false);
    if (!body.contains("data")) return values;
    for (const json& each : body["data"]["result"]) {
      values[each["metric"].value(by, "")] = std::stod(each["value"][1].get<std::string>());
    }
    return values;
  }
  // The monitor's figures by target name.
  std::map<std::string, json> monitorState() {
    httplib::Client client("127.0.0.1", pagePort);
    std::map<std::string, json> byName;
    const auto answer = client.Get("/api/state");
    if (!answer) return byName;
    const json state = json::parse(answer->body);
    for (const json& stat : state["stats"]) byName[stat["name"].get<std::string>()] = stat;
    return byName;
  }

  TempFolder folder;
  OpenPort open;
  int refused = closedPort();
  SilentPort silent;
  int metricsPort = closedPort();
  int promPort = closedPort();
  int pagePort = 0;
  std::optional<ChildProcess> program;
  std::optional<ChildProcess> prometheus;
};

TEST(Prometheus, ScrapesAHeadlessInstanceAndAgreesWithItsOwnState) {
  if (!fs::exists(prometheusProgram)) GTEST_SKIP() << "needs Debian's prometheus (scripts/setup installs it)";
  Fleet fleet;
  fleet.startProgram();
  ASSERT_NE(fleet.pagePort, 0);
  ASSERT_TRUE(fleet.startPrometheus());

  std::this_thread::sleep_for(4s);
  const auto before = fleet.monitorState();
  std::this_thread::sleep_for(10s);
  const auto after = fleet.monitorState();
  // Attempts over the last 10 s as Prometheus saw them, beside the state's count over the same 10 s.
  ASSERT_EQ(after.size(), 3u);
  ASSERT_EQ(before.size(), 3u);
  const auto attempts = fleet.query("increase(linkweft_target_attempts_total{job=\"fleet\"}[10s])", "name");
  for (const std::string name : {"Answering", "Refusing", "Silent"}) {
    const double counted = after.at(name)["sent"].get<double>() - before.at(name)["sent"].get<double>();
    ASSERT_TRUE(attempts.contains(name)) << name << " " << attempts.size();
    EXPECT_NEAR(attempts.at(name), counted, std::max(2.0, counted * 0.3)) << name;
  }
  EXPECT_GT(attempts.at("Answering"), attempts.at("Silent")) << "a silent target's attempts wait out their time limit";

  // The failure kinds: refusals, time-outs and none for the answering target.
  const auto kinds = [&](const std::string& name) {
    return fleet.query("linkweft_target_failures_total{job=\"fleet\",name=\"" + name + "\"} > 0", "kind");
  };
  EXPECT_TRUE(kinds("Answering").empty());
  EXPECT_EQ(kinds("Refusing").size(), 1u);
  EXPECT_TRUE(kinds("Refusing").contains("refused"));
  EXPECT_TRUE(kinds("Silent").contains("timeout"));
  EXPECT_NEAR(kinds("Refusing").at("refused"), after.at("Refusing")["errors"].get<double>(), 3);
  EXPECT_NEAR(kinds("Silent").at("timeout"), after.at("Silent")["timeouts"].get<double>(), 3);

  // A latency quantile: on loopback the state's p95 and the histogram's both fall in the first bucket.
  const auto quantile = fleet.query(
      "histogram_quantile(0.95, rate(linkweft_target_connect_seconds_bucket{job=\"fleet\",name=\"Answering\"}[10s]))",
      "name");
  ASSERT_TRUE(quantile.contains("Answering"));
  EXPECT_LE(quantile.at("Answering"), 0.001);
  EXPECT_LE(after.at("Answering")["p95"].get<double>(), 1.0);
  EXPECT_EQ(fleet.query("linkweft_target_up{job=\"fleet\"}", "name"),
            (std::map<std::string, double>{{"Answering", 1}, {"Refusing", 0}, {"Silent", 0}}));

  // The ecosystem's own linter finds nothing to say of the text format (it
  // reads no other; the server above asks for OpenMetrics first and parsed it).
  httplib::Client scrape("127.0.0.1", fleet.metricsPort);
  const auto answer = scrape.Get("/metrics", {{"Authorization", "Bearer fleet-token"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(promtoolComplaints(fleet.folder, answer->body), "");

  // The wrong token is refused, the right one taken.
  EXPECT_EQ(fleet.query("up", "job"), (std::map<std::string, double>{{"fleet", 1}, {"wrongtoken", 0}}));

  // A restart starts the counters over: a reset that rate() takes in its stride.
  fleet.stopProgram();
  fleet.startProgram();
  std::this_thread::sleep_for(8s);
  EXPECT_GE(fleet.query("resets(linkweft_target_attempts_total{job=\"fleet\"}[1m])", "name")["Answering"], 1);
  const auto rate = fleet.query("rate(linkweft_target_attempts_total{job=\"fleet\"}[30s])", "name");
  ASSERT_TRUE(rate.contains("Answering"));
  EXPECT_GT(rate.at("Answering"), 0.5);
  EXPECT_LT(rate.at("Answering"), 1.5);
  fleet.stopProgram();
}

}  // namespace
