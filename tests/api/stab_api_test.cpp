// The stability test over HTTP: in demo mode, and with Steam's relay list
// from a loopback stand-in.
#include "support/fake_http_server.h"
#include "support/temp_folder.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Runs the stability test through its HTTP routes on a TestApp, first with demo probes and then
// with a relay list served from loopback. Each test posts a start, polls the state route until the
// run looks as expected, and asks for a stop. getState parses a fresh copy each time and turns a
// missing answer into a test failure and an empty object, so the polling loops can go on. The
// second test also deletes the cache folder between its starts, because a stored relay list could
// otherwise hide the failure it provokes.
json getState(httplib::Client& client) {
  const auto answer = client.Get("/api/st/state");
  EXPECT_TRUE(answer);
  if (!answer) return json::object();
  EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json");
  return json::parse(answer->body);
}

// The state once the game's test has ended and its probe loops with it.
json waitUntilEnded(httplib::Client& client, const std::string& id) {
  // At most 1000 polls 20 ms apart, so a run that hangs fails the test after some 20 s plus the
  // time the requests take.
  for (int i = 0; i < 1000; ++i) {
    const json state = getState(client);
    const json& run = state["runs"][id];
    // A run that reads as not running is accepted here once it has its full length or the stopped
    // mark. One that failed early with an error has neither and would wait until the limit.
    if (run.is_object() && run["running"] == false &&
        (run["elapsed"] == run["duration"] || run.value("stopped", false))) {
      return state;
    }
    std::this_thread::sleep_for(20ms);
  }
  ADD_FAILURE() << "test of " << id << " did not end";
  return json::object();
}

TEST(StabApi, DemoFlowOverHttp) {
  AppOptions options = TestApp::offlineOptions();
  options.demoMode = true;
  TestApp app(options);
  auto client = app.client();
  EXPECT_EQ(client.Get("/api/st/state")->body, "{\"cur\":\"\",\"runs\":{}}\n");

  // "zz" matches no region and is dropped, so three codes give the two servers checked below.
  const auto started =
      client.Post("/api/st/start", R"({"game":"cs2","secs":30,"codes":["vie","fra","zz"]})", "application/json");
  ASSERT_TRUE(started);
  EXPECT_EQ(started->body, "\"ok\"\n");
  json state = getState(client);
  EXPECT_EQ(state["cur"], "cs2");
  EXPECT_EQ(state["runs"]["cs2"]["running"], true);
  EXPECT_EQ(state["runs"]["cs2"]["duration"], 30);
  EXPECT_GT(state["runs"]["cs2"]["started"].get<int64_t>(), 1'700'000'000);

  // Probes go out every 250 ms here, so about ten fit into 2.5 s; asking for five leaves room for
  // a slow machine.
  std::this_thread::sleep_for(2500ms);
  state = getState(client);
  // This refers into state, so it must not be used after state is assigned again; the loop after
  // the stop reads the servers anew.
  const json& servers = state["runs"]["cs2"]["servers"];
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[0]["code"], "fra");  // in the relay list's order
  EXPECT_EQ(servers[1]["code"], "vie");
  for (const json& server : servers) {
    EXPECT_EQ(server["ip"], "203.0.113.7");
    EXPECT_EQ(server["via"], "ICMP");
    EXPECT_EQ(server["state"], "testing");
    EXPECT_GE(server["sent"], 5);
    EXPECT_GE(server["buckets"].size(), 1u);
  }
  EXPECT_GE(state["runs"]["cs2"]["elapsed"], 1);

  EXPECT_EQ(client.Get("/api/st/stop")->body, "\"ok\"\n");
  state = waitUntilEnded(client, "cs2");
  EXPECT_EQ(state["runs"]["cs2"]["stopped"], true);
  // The stop came about 2.5 s after the start, and elapsed holds the time really run, not the 30 s
  // asked for.
  EXPECT_GE(state["runs"]["cs2"]["elapsed"], 2);
  EXPECT_LE(state["runs"]["cs2"]["elapsed"], 4);
  for (const json& server : state["runs"]["cs2"]["servers"]) {
    EXPECT_EQ(server["state"], "done");
    EXPECT_NE(server["grade"], "");
    EXPECT_LE(server["sent"], 20);  // nothing after the stop
  }

  // A catalogue game's "auto" region shows the probe that answers.
  client.Post("/api/st/start", R"({"game":"lol","secs":60,"codes":["euw"]})", "application/json");
  std::this_thread::sleep_for(1s);
  state = getState(client);
  EXPECT_EQ(state["cur"], "lol");
  ASSERT_EQ(state["runs"]["lol"]["servers"].size(), 1u);
  EXPECT_EQ(state["runs"]["lol"]["servers"][0]["via"], "ICMP");
  EXPECT_EQ(state["runs"]["cs2"]["servers"].size(), 2u);  // earlier runs stay

  // A game test start stops the stability test.
  client.Post("/api/gt/start", R"({"game":"valorant","pings":3})", "application/json");
  // The run was to last 60 s, so its end within 3 s comes from the other lab's start.
  state = waitUntilEnded(client, "lol");
  EXPECT_EQ(state["runs"]["lol"]["stopped"], true);
  EXPECT_LE(state["runs"]["lol"]["elapsed"], 3);
  client.Get("/api/gt/stop");
}

TEST(StabApi, SteamRelayListFromAStandInAndItsFailures) {
  // The handler reads this on the server's thread while the test changes it, hence the atomic.
  // Declared before the server, it also outlives it.
  std::atomic<int> mode{0};
  FakeHttpServer steam;
  steam.server().Get("/ISteamApps/GetSDRConfig/v1/", [&](const httplib::Request&, httplib::Response& res) {
    switch (mode.load()) {
      case 0:
        res.set_content(R"J({"pops":{"fra":{"desc":"Frankfurt (Germany)","relays":[{"ipv4":"127.0.0.1"}]},)J"
                        R"J("ams":{"desc":"Amsterdam","relays":[{"ipv4":"127.0.0.2"}]}}})J",
                        "application/json");
        break;
      case 1:
        res.status = 503;
        break;
      default:
        // A well-formed answer whose only place has no relays must give a different error than the
        // failed request of mode 1.
        res.set_content(R"({"pops":{"fra":{"desc":"Frankfurt","relays":[]}}})", "application/json");
    }
  });
  steam.start();
  AppOptions options = TestApp::offlineOptions();
  options.endpoints.steamApiBase = steam.url("");
  TempFolder folder;  // no cached relay list
  options.exeFolder = folder.path();
  TestApp app(options);
  auto client = app.client();

  client.Post("/api/st/start", R"({"game":"cs2","secs":30,"codes":["fra"]})", "application/json");
  // The servers stay null until the relay list has been fetched, which happens after the start has
  // answered; this waits up to about 5 s.
  for (int i = 0; i < 500 && getState(client)["runs"]["cs2"]["servers"].is_null(); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  json run = getState(client)["runs"]["cs2"];
  ASSERT_EQ(run["servers"].size(), 1u);
  EXPECT_EQ(run["servers"][0]["host"], "127.0.0.1");
  EXPECT_EQ(run["servers"][0]["name"], "Frankfurt (Germany)");
  EXPECT_FALSE(run.contains("error"));
  client.Get("/api/st/stop");
  waitUntilEnded(client, "cs2");

  // The first run's list may be stored here, and the next start has to ask the server again for
  // its failure to show.
  std::filesystem::remove_all(folder.path() / "cache");
  const std::pair<int, const char*> failures[] = {{1, "steam-unreachable"}, {2, "no relays"}};
  for (const auto& [failing, text] : failures) {
    SCOPED_TRACE(text);
    mode = failing;
    client.Post("/api/st/start", R"({"game":"cs2","secs":30})", "application/json");
    // Polls only the running flag, because a failed run keeps an elapsed time below its duration
    // and waitUntilEnded would not accept it.
    for (int i = 0; i < 500 && getState(client)["runs"]["cs2"]["running"] == true; ++i) {
      std::this_thread::sleep_for(10ms);
    }
    run = getState(client)["runs"]["cs2"];
    EXPECT_EQ(run["running"], false);
    EXPECT_EQ(run["error"], text);
    EXPECT_TRUE(run["servers"].is_null());
    std::filesystem::remove_all(folder.path() / "cache");
  }
}

}  // namespace
