// The route trace over HTTP, in demo mode so that nothing real is probed.
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

AppOptions demoOptions() {
  AppOptions options = TestApp::offlineOptions();
  options.demoMode = true;
  return options;
}

json getJson(httplib::Client& client, const std::string& path) {
  const auto answer = client.Get(path);
  EXPECT_TRUE(answer);
  if (!answer) return json::object();
  EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json");
  return json::parse(answer->body);
}

json waitFor(httplib::Client& client, const std::function<bool(const json&)>& done) {
  for (int i = 0; i < 1500; ++i) {
    const json state = getJson(client, "/api/rt/state");
    if (!state.is_null() && done(state)) return state;
    std::this_thread::sleep_for(10ms);
  }
  ADD_FAILURE() << "the trace never got there";
  return getJson(client, "/api/rt/state");
}

void post(httplib::Client& client, const std::string& path, const std::string& body) {
  const auto answer = client.Post(path, body, "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "\"ok\"\n");
}

TEST(RouteApi, DemoTraceAndStopDuringARound) {
  TestApp app(demoOptions());
  auto client = app.client();
  EXPECT_EQ(client.Get("/api/rt/state")->body, "null\n");

  post(client, "/api/rt/start", R"({"game":"valorant","code":"eu-west-3","rounds":5})");
  json state = waitFor(client, [](const json& s) { return s["round"] == 2; });
  EXPECT_EQ(state["running"], true);
  EXPECT_EQ(state["game"], "valorant");
  EXPECT_EQ(state["code"], "eu-west-3");
  EXPECT_FALSE(state["name"].get<std::string>().empty());
  EXPECT_EQ(state["rounds"], 5);
  EXPECT_EQ(state["target"], "203.0.113.7");
  EXPECT_EQ(state["via"], "ICMP");
  EXPECT_EQ(state["reached"], false);  // the demo path never reaches its destination
  const json& hops = state["hops"];
  ASSERT_EQ(hops.size(), 30u);
  EXPECT_EQ(hops[0]["ip"], "192.168.1.1");
  EXPECT_EQ(hops[0]["private"], true);
  EXPECT_GE(hops[0]["best"].get<double>(), 1.5);
  EXPECT_LE(hops[0]["worst"].get<double>(), 5.5);
  EXPECT_EQ(hops[1]["ip"], "");
  EXPECT_EQ(hops[1]["loss"], 100);
  EXPECT_EQ(hops[2]["ip"], "10.4.9.4");
  EXPECT_EQ(hops[6]["ip"], "10.21.211.10");
  for (size_t j = 7; j < hops.size(); ++j) EXPECT_EQ(hops[j]["loss"], 100) << j + 1;
  for (const json& hop : hops) EXPECT_EQ(hop["host"], "");
  const json& final = state["final"];
  EXPECT_EQ(final["ip"], "203.0.113.7");
  EXPECT_EQ(final["dest"], true);
  EXPECT_EQ(final["private"], false);
  // A region with a port does not count a first failed echo (the TCP fallback may follow).
  EXPECT_LE(final["sent"], 1);
  if (final["recv"] == 1) {
    EXPECT_GT(final["avg"].get<double>(), hops[6]["avg"].get<double>());  // beyond the private path
  }

  // Stopped during round 2: that round finishes, no more start.
  EXPECT_EQ(client.Get("/api/rt/stop")->body, "\"ok\"\n");
  state = waitFor(client, [](const json& s) { return s["running"] == false; });
  EXPECT_EQ(state["round"], 2);
  EXPECT_FALSE(state.contains("error"));
  EXPECT_EQ(state["hops"][0]["sent"], 2);
  EXPECT_LE(state["final"]["sent"], 2);
}

TEST(RouteApi, RelayRegionsNeedAGameTestAndLabsStopEachOther) {
  TestApp app(demoOptions());
  auto client = app.client();
  // Steam relays are not in the catalogue: only a game test of the game knows them.
  post(client, "/api/rt/start", R"({"game":"cs2","code":"fra"})");
  EXPECT_EQ(getJson(client, "/api/rt/state")["error"], "unknown-server");

  post(client, "/api/gt/start", R"({"game":"cs2","pings":3,"codes":["fra"]})");
  for (int i = 0; i < 500 && getJson(client, "/api/gt/state")["running"] == true; ++i) {
    std::this_thread::sleep_for(20ms);
  }
  post(client, "/api/gt/start", R"({"game":"cs2","pings":50,"codes":["fra"]})");
  // The new run knows its servers once its task has listed them.
  for (int i = 0; i < 500 && getJson(client, "/api/gt/state")["runs"]["cs2"]["servers"].is_null(); ++i) {
    std::this_thread::sleep_for(5ms);
  }
  post(client, "/api/rt/start", R"({"game":"cs2","code":"fra","rounds":5})");
  EXPECT_EQ(getJson(client, "/api/gt/state")["running"], false);  // the route trace stopped the game test
  json state = getJson(client, "/api/rt/state");
  EXPECT_FALSE(state.contains("error"));
  EXPECT_EQ(state["name"], "Frankfurt (Germany)");
  EXPECT_EQ(state["running"], true);

  // And a game test stops the route trace, here once its first round has begun.
  waitFor(client, [](const json& s) { return s["round"] == 1; });
  post(client, "/api/gt/start", R"({"game":"cs2","pings":3,"codes":["fra"]})");
  state = waitFor(client, [](const json& s) { return s["running"] == false; });
  EXPECT_EQ(state["round"], 1) << state.dump();
  EXPECT_FALSE(state.contains("error"));
}

}  // namespace
