// The pre-check over HTTP, in demo mode so that no real beacon or server is probed.
#include "net/icmp_probe.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

json get(httplib::Client& client, const std::string& path) {
  const auto answer = client.Get(path);
  EXPECT_TRUE(answer);
  if (!answer) return json::object();
  EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json");
  return json::parse(answer->body);
}

void post(httplib::Client& client, const std::string& path, const std::string& body) {
  const auto answer = client.Post(path, body, "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "\"ok\"\n");
}

json waitForEnd(httplib::Client& client, const std::string& id) {
  for (int i = 0; i < 500; ++i) {
    const json state = get(client, "/api/pre/state");
    if (state.contains(id) && state[id]["running"] == false) return state[id];
    std::this_thread::sleep_for(20ms);
  }
  ADD_FAILURE() << "pre-check of " << id << " did not end";
  return json::object();
}

json serverOf(const json& run, const std::string& code) {
  for (const json& server : run["servers"]) {
    if (server["code"] == code) return server;
  }
  ADD_FAILURE() << "no server " << code;
  return json::object();
}

TEST(PreApi, DemoFlowAndOneLabAtATime) {
  AppOptions options = TestApp::offlineOptions();
  options.demoMode = true;
  TestApp app(std::move(options));
  auto client = app.client();
  EXPECT_EQ(client.Get("/api/pre/state")->body, "{}\n");

  post(client, "/api/gt/start", R"({"game":"valorant","pings":50})");
  EXPECT_EQ(get(client, "/api/gt/state")["running"], true);
  post(client, "/api/pre/start",
       R"({"game":"valorant","secs":10,"codes":["eu-central-1","sa-east-1","us-east-1"]})");
  EXPECT_EQ(get(client, "/api/gt/state")["running"], false);  // the pre-check stopped the game test

  // Six seconds hold at least one of Germany's lossy seconds and one of its good ones.
  std::this_thread::sleep_for(6s);
  json run = get(client, "/api/pre/state")["valorant"];
  EXPECT_EQ(run["running"], true);
  EXPECT_GE(run["elapsed"], 5);
  post(client, "/api/pre/stop", "");
  run = waitForEnd(client, "valorant");
  EXPECT_EQ(run["secs"], 10);
  EXPECT_EQ(run["stopped"], true);
  EXPECT_GE(run["elapsed"], 5);
  EXPECT_LE(run["elapsed"], 7);
  ASSERT_EQ(run["servers"].size(), 3u);
  for (const json& server : run["servers"]) {
    SCOPED_TRACE(server["code"].get<std::string>());
    EXPECT_EQ(server["state"], "done");
    EXPECT_EQ(server["baseVia"], "TCP");
    EXPECT_NE(server["verdict"], "");
    EXPECT_EQ(server["udp"]["na"], false);
    EXPECT_GE(server["udp"]["sent"], 12);
  }
  const json brazil = serverOf(run, "sa-east-1")["udp"];
  EXPECT_EQ(brazil["refused"], brazil["sent"]);
  EXPECT_EQ(serverOf(run, "sa-east-1")["verdict"], "rejected");
  const json germany = serverOf(run, "eu-central-1")["udp"];
  EXPECT_GE(germany["timeout"], 2);
  EXPECT_GE(germany["recv"], 2);
  EXPECT_EQ(germany["refused"], 0);

  // A second game's run stands beside the first; a game test stops it.
  post(client, "/api/pre/start", R"({"game":"lol","secs":30,"codes":["euw","me-south-1"]})");
  std::this_thread::sleep_for(1200ms);
  post(client, "/api/gt/start", R"({"game":"lol","pings":3})");
  run = waitForEnd(client, "lol");
  EXPECT_EQ(run["stopped"], true);
  EXPECT_LE(run["elapsed"], 3);
  EXPECT_EQ(serverOf(run, "euw")["udp"]["na"], true);  // the game's own server has no beacon
  EXPECT_EQ(serverOf(run, "euw")["udp"]["sent"], 0);
  EXPECT_EQ(serverOf(run, "euw")["baseVia"], icmpSupported() ? "ICMP" : "TCP");
  EXPECT_EQ(serverOf(run, "me-south-1")["udp"]["na"], false);
  EXPECT_TRUE(get(client, "/api/pre/state").contains("valorant"));
}

}  // namespace
