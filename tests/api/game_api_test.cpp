// The game test over HTTP, in demo mode so that no real server is probed.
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

json getState(httplib::Client& client) {
  const auto answer = client.Get("/api/gt/state");
  EXPECT_TRUE(answer);
  if (!answer) return json::object();
  EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json");
  return json::parse(answer->body);
}

json waitForRun(httplib::Client& client, const std::string& id) {
  for (int i = 0; i < 1000; ++i) {
    const json state = getState(client);
    if (state["runs"].contains(id) && state["runs"][id]["done"] == true) return state;
    std::this_thread::sleep_for(20ms);
  }
  ADD_FAILURE() << "run of " << id << " did not end";
  return json::object();
}

TEST(GameApi, DemoFlowOverHttp) {
  TestApp app(demoOptions());
  auto client = app.client();
  EXPECT_EQ(client.Get("/api/gt/state")->body,
            "{\"running\":false,\"mode\":\"\",\"current\":\"\",\"queue\":null,\"finished\":0,\"runs\":{}}\n");

  const auto started =
      client.Post("/api/gt/start", R"({"game":"valorant","pings":3,"codes":["eu-west-3","zz"]})", "application/json");
  ASSERT_TRUE(started);
  EXPECT_EQ(started->body, "\"ok\"\n");
  json state = waitForRun(client, "valorant");
  EXPECT_EQ(state["mode"], "single");
  EXPECT_EQ(state["queue"], json::parse(R"(["valorant"])"));
  const json& servers = state["runs"]["valorant"]["servers"];
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0]["code"], "eu-west-3");
  EXPECT_EQ(servers[0]["ip"], "203.0.113.7");
  EXPECT_EQ(servers[0]["sent"], 3);
  EXPECT_EQ(servers[0]["samples"].size(), 3u);

  // A Valve game takes the demo relay list and shows no source.
  ASSERT_TRUE(client.Get("/api/gt/start?ignored=1"));  // any method, empty body: nothing starts
  EXPECT_EQ(getState(client)["queue"], json::parse(R"(["valorant"])"));
  client.Post("/api/gt/start", R"({"game":"cs2","pings":3})", "application/json");
  state = getState(client);
  EXPECT_EQ(state["running"], true);
  EXPECT_EQ(state["runs"]["cs2"]["pings"], 3);
  // A run stopped before its task began stays not done; stop this one once it has its servers.
  for (int i = 0; i < 1000 && getState(client)["runs"]["cs2"]["servers"].is_null(); ++i) {
    std::this_thread::sleep_for(5ms);
  }
  const auto stopped = client.Get("/api/gt/stop");
  EXPECT_EQ(stopped->body, "\"ok\"\n");
  EXPECT_EQ(getState(client)["running"], false);
  state = waitForRun(client, "cs2");
  EXPECT_FALSE(state["runs"]["cs2"].contains("source"));
  EXPECT_EQ(state["runs"]["cs2"]["servers"].size(), 12u);
  EXPECT_TRUE(state["runs"].contains("valorant"));  // earlier runs stay
}

}  // namespace
