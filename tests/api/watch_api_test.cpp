// The match watch over HTTP in demo mode: every probe synthetic, nothing sent.
#include "support/temp_folder.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// No answer is recorded as a failure and returned as null JSON. An answer with another status is
// recorded too, but its body is still parsed, so a body that is not JSON throws.
json get(httplib::Client& client, const std::string& path) {
  const auto answer = client.Get(path);
  EXPECT_TRUE(answer && answer->status == 200) << path;
  return answer ? json::parse(answer->body) : json();
}

json post(httplib::Client& client, const std::string& path, const std::string& body) {
  const auto answer = client.Post(path, body, "application/json");
  EXPECT_TRUE(answer && answer->status == 200) << path;
  return answer ? json::parse(answer->body) : json();
}

// Returns null JSON when no series has the name; looking up a field of that gives null and not an
// exception.
json seriesOf(const json& state, const std::string& name) {
  for (const json& series : state["series"]) {
    if (series["name"] == name) return series;
  }
  return json();
}

TEST(WatchApi, DemoWatchBesideAStabilityTestAndInHistory) {
  // Declared before the program, so the folder outlives it.
  TempFolder folder;
  AppOptions options = TestApp::offlineOptions();
  options.exeFolder = folder.path();
  options.demoMode = true;
  // Names only: demo mode looks nothing up and connects nowhere.
  options.monitorTargets = {Target{"ir1", "IR", "ir.invalid", 443, "ir"},
                            Target{"intl1", "Intl", "intl.invalid", 443, "intl"}};
  options.watch.waitLimit = 300ms;
  TestApp app(options);
  auto client = app.client();

  // The hours are beyond the limit and the sound is not a boolean, both on purpose: the state
  // below has to show 3 hours, the limit, and true, the default.
  EXPECT_EQ(post(client, "/api/wt/start", R"({"game":"cs2","region":"vie","hours":9,"sound":"no"})"), "ok");
  json state;
  for (int i = 0; i < 300; ++i) {
    state = get(client, "/api/wt/state");
    // A series that is not there yet also differs from "starting", so the test on the gateway
    // being "ok" is what keeps the loop from ending on an incomplete state.
    const bool answered = seriesOf(state, "game")["state"] != "starting" && seriesOf(state, "gateway")["state"] == "ok";
    if (answered && seriesOf(state, "ir")["state"] != "starting") break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(state["running"], true);
  EXPECT_EQ(state["game"], "cs2");
  EXPECT_EQ(state["region"], "vie");
  EXPECT_EQ(state["hours"], 3);
  EXPECT_EQ(state["sound"], true);
  const std::string game = seriesOf(state, "game")["state"];
  EXPECT_TRUE(game == "ok" || game == "failing") << game << ": the demo's own outages";
  EXPECT_EQ(seriesOf(state, "gateway")["ip"], "192.168.1.1");
  EXPECT_EQ(seriesOf(state, "gateway")["state"], "ok");
  EXPECT_EQ(seriesOf(state, "access")["state"], "absent") << "the demo path is private all the way";
  EXPECT_EQ(seriesOf(state, "ir")["host"], "ir.invalid");
  EXPECT_EQ(seriesOf(state, "intl")["host"], "intl.invalid");

  EXPECT_EQ(post(client, "/api/st/start", R"({"game":"cs2","secs":30,"codes":["fra"]})"), "ok");
  // Gives the stability test time to get going before the watch is checked beside it.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(get(client, "/api/wt/state")["running"], true) << "a lab test leaves the watch running";

  EXPECT_EQ(post(client, "/api/wt/stop", ""), "ok");
  // The stop returns before the watch has ended, so the state is read until it says so, for 300
  // rounds at most.
  for (int i = 0; i < 300 && get(client, "/api/wt/state")["running"] != false; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(get(client, "/api/wt/state")["stopped"], true);

  json runs;
  // The record may reach the history a little after the state shows the end, so an empty list is
  // asked for again.
  for (int i = 0; i < 300; ++i) {
    runs = get(client, "/api/history/runs?kind=watch");
    if (runs.is_array() && !runs.empty()) break;
    std::this_thread::sleep_for(10ms);
  }
  // The filter on the kind keeps the stability test out, and the watch must have a single row.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["game"], "cs2");
  // A starts-with check: the summary opens with the region that was watched.
  EXPECT_EQ(runs[0]["summary"].get<std::string>().rfind("vie: ", 0), 0u) << runs[0]["summary"];
  const json run = get(client, "/api/history/run?id=" + std::to_string(runs[0]["id"].get<int64_t>()));
  EXPECT_EQ(run["state"]["running"], false);
  // The stored run keeps its ten-second buckets, so they can still be read after the watch has
  // ended.
  EXPECT_TRUE(run["state"]["series"][0].contains("tens"));
}

}  // namespace
