// The monitor's six routes over HTTP, with loopback targets only.
#include "support/loopback_ports.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

struct MonitorApi : ::testing::Test {
  TestApp app;
  httplib::Client client = app.client();

  json get(const std::string& path) {
    auto result = client.Get(path);
    EXPECT_TRUE(result);
    return result ? json::parse(result->body) : json();
  }
  httplib::Result post(const std::string& path, const std::string& body) {
    return client.Post(path, body, "application/json");
  }
};

TEST_F(MonitorApi, StateBeforeAnyRun) {
  auto result = client.Get("/api/state");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->body, "{\"elapsed\":0,\"interval\":1000,\"running\":false,\"stats\":[],\"timeout\":2000}\n");
  ASSERT_TRUE(post("/api/add", R"({"name":"Mine <b>","host":"127.0.0.1:9"})"));
  result = client.Get("/api/state");
  const std::string body = result->body;
  EXPECT_NE(body.find("\"name\":\"Mine \\u003cb\\u003e\",\"host\":\"127.0.0.1\",\"port\":9,\"group\":\"custom\","
                      "\"ip\":\"\",\"dns\":0,\"sent\":0,\"recv\":0,\"timeouts\":0,\"errors\":0,\"last\":0,\"min\":0,"
                      "\"max\":0,\"avg\":0,\"jitter\":0,\"p95\":0,\"loss\":0,\"history\":null,\"score\":0,"
                      "\"status\":\"idle\"}"),
            std::string::npos)
      << body;
}

TEST_F(MonitorApi, AddAnswersTheTargetAndRefusesAnEmptyHost) {
  auto added = post("/api/add", R"({"name":"","host":"  192.0.2.5:8080 ","id":"x","group":"ir"})");
  ASSERT_TRUE(added);
  const json target = json::parse(added->body);
  EXPECT_EQ(target["host"], "192.0.2.5");
  EXPECT_EQ(target["port"], 8080);
  EXPECT_EQ(target["name"], "192.0.2.5");
  EXPECT_EQ(target["group"], "custom");
  EXPECT_EQ(target["id"].get<std::string>()[0], 'c');
  EXPECT_EQ(added->body.rfind("{\"id\":", 0), 0u);

  for (const char* body : {R"({"host":""})", R"({"host":"   "})", "", "not json"}) {
    auto refused = post("/api/add", body);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400) << body;
    EXPECT_EQ(refused->body, "host\n") << body;
  }
  EXPECT_EQ(get("/api/state")["stats"].size(), 1u);
}

TEST_F(MonitorApi, AddRefusesAHostThatCannotBeProbedAndTheThousandAndFirstTarget) {
  struct Case {
    const char* body;
    int status;
    const char* answer;
  };
  const Case cases[] = {
      {R"({"host":"not a host !!:99999"})", 400, "host\n"},
      {R"({"host":"example.com:70000"})", 400, "host\n"},
      {R"({"host":"[2001:db8::1]:8080"})", 200, nullptr},
  };
  for (const auto& c : cases) {
    auto answer = post("/api/add", c.body);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << c.body;
    if (c.answer) EXPECT_EQ(answer->body, c.answer) << c.body;
  }
  for (int i = 1; i < 1000; ++i) ASSERT_EQ(post("/api/add", R"({"host":"127.0.0.1:9"})")->status, 200) << i;
  auto full = post("/api/add", R"({"host":"127.0.0.1:9"})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->status, 400);
  EXPECT_EQ(full->body, "limit\n");
  EXPECT_EQ(get("/api/state")["stats"].size(), 1000u);
  get("/api/remove?id=" + get("/api/state")["stats"][0]["id"].get<std::string>());
  EXPECT_EQ(post("/api/add", R"({"host":"127.0.0.1:9"})")->status, 200);
}

TEST_F(MonitorApi, ConfigStopsAndKeepsSmallValues) {
  OpenPort open;
  post("/api/add", R"({"host":"127.0.0.1:)" + std::to_string(open.port()) + "\"}");
  EXPECT_EQ(get("/api/start"), "ok");
  EXPECT_TRUE(get("/api/state")["running"].get<bool>());

  ASSERT_TRUE(post("/api/config", R"({"Interval":150,"Timeout":5000})"));
  json state = get("/api/state");
  EXPECT_FALSE(state["running"].get<bool>());
  EXPECT_EQ(state["interval"], 1000);
  EXPECT_EQ(state["timeout"], 5000);

  post("/api/config", R"({"interval":200,"TIMEOUT":299})");
  state = get("/api/state");
  EXPECT_EQ(state["interval"], 200);
  EXPECT_EQ(state["timeout"], 5000);

  post("/api/config", R"({"Interval":86400000000,"Timeout":"9"})");
  EXPECT_EQ(get("/api/state")["interval"], 86400000000);
  post("/api/config", "garbage");
  EXPECT_EQ(get("/api/state")["interval"], 86400000000);
}

TEST_F(MonitorApi, StartStopAndRemoveWhileRunning) {
  OpenPort open;
  const std::string host = "127.0.0.1:" + std::to_string(open.port());
  const std::string first = json::parse(post("/api/add", R"({"name":"one","host":")" + host + "\"}")->body)["id"];
  post("/api/add", R"({"name":"two","host":")" + host + "\"}");
  EXPECT_EQ(client.Post("/api/start", "", "text/plain")->body, "\"ok\"\n");  // any method
  std::this_thread::sleep_for(1200ms);
  json state = get("/api/state");
  EXPECT_EQ(state["elapsed"], 1);
  EXPECT_GE(state["stats"][0]["sent"].get<int>(), 2);
  EXPECT_EQ(state["stats"][0]["history"].size(), state["stats"][0]["sent"].get<size_t>());

  EXPECT_EQ(get("/api/remove?id=" + first), "ok");
  state = get("/api/state");
  EXPECT_TRUE(state["running"].get<bool>());
  ASSERT_EQ(state["stats"].size(), 1u);
  EXPECT_EQ(state["stats"][0]["name"], "two");
  EXPECT_LE(state["stats"][0]["sent"].get<int>(), 1);  // started over

  EXPECT_EQ(get("/api/remove?id=nothing"), "ok");
  EXPECT_EQ(get("/api/remove"), "ok");
  EXPECT_EQ(get("/api/state")["stats"].size(), 1u);

  EXPECT_EQ(get("/api/stop"), "ok");
  std::this_thread::sleep_for(100ms);
  state = get("/api/state");
  EXPECT_FALSE(state["running"].get<bool>());
  EXPECT_EQ(state["elapsed"], 0);
  EXPECT_NE(state["stats"][0]["status"], "idle");  // the stopped run's figures stay
}

}  // namespace
