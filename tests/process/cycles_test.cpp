// Every engine started and stopped hundreds of times over HTTP, with starts
// racing stops from several clients: afterwards every run has ended and the
// program is back at its resting threads and descriptors.
#include "process/isolated_app.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

struct Lab {
  std::string start;
  std::string stop;
  std::string state;
  std::string body;
};

std::vector<Lab> labs(const std::string& routeCode) {
  return {
      {"/api/gt/start", "/api/gt/stop", "/api/gt/state", R"({"game":"valorant"})"},
      {"/api/pre/start", "/api/pre/stop", "/api/pre/state", R"({"game":"valorant","secs":10})"},
      {"/api/st/start", "/api/st/stop", "/api/st/state", R"({"game":"valorant","secs":30})"},
      {"/api/rt/start", "/api/rt/stop", "/api/rt/state", R"({"game":"valorant","code":")" + routeCode + R"("})"},
      {"/api/start", "/api/stop", "/api/state", ""},
  };
}

// Whether any run in a state answer is still going; nullopt when the answer
// is not the JSON it should be.
std::optional<bool> anyRunning(const std::string& body) {
  if (!Json::accept(body)) return std::nullopt;
  const Json state = Json::parse(body);
  if (state.is_null()) return false;  // no route trace yet
  if (state.contains("running")) return state["running"].get<bool>();
  // Engines that keep one run per game.
  const Json& runs = state.contains("runs") ? state["runs"] : state;
  for (const auto& [game, run] : runs.items()) {
    if (run.value("running", false)) return true;
  }
  return false;
}

// Waits until every engine has ended its runs; the last answers' verdict.
bool allEnded(const IsolatedApp& app, const std::vector<Lab>& all, std::string& why) {
  bool ended = false;
  app.inside([&] {
    auto client = app.client();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      ended = true;
      for (const auto& lab : all) {
        const auto answer = client.Get(lab.state);
        const auto running = answer ? anyRunning(answer->body) : std::nullopt;
        if (!running) {
          why = lab.state + " answered " + (answer ? answer->body.substr(0, 200) : "nothing");
          ended = false;
          return;
        }
        if (*running) {
          why = lab.state + " still running: " + answer->body.substr(0, 200);
          ended = false;
        }
      }
      if (!ended) std::this_thread::sleep_for(200ms);
    }
  });
  return ended;
}

// Threads and descriptors once they have stayed the same for a second.
std::pair<int, int> settledCounts(const IsolatedApp& app, std::chrono::seconds limit) {
  std::pair<int, int> last{app.threads(), app.descriptors()};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto steadySince = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    const std::pair<int, int> now{app.threads(), app.descriptors()};
    if (now != last) {
      last = now;
      steadySince = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - steadySince >= 1s) {
      break;
    }
  }
  return last;
}

void post(httplib::Client& client, const std::string& path, const std::string& body) {
  const auto answer = client.Post(path, body, "application/json");
  EXPECT_TRUE(answer && answer->status == 200) << path;
}

TEST(Cycles, StartsRacingStopsLeaveNoRunThreadOrDescriptorBehind) {
  std::string why;
  auto app = IsolatedApp::start(why);
  if (!app) GTEST_SKIP() << why;

  std::string routeCode;
  app->inside([&] {
    auto client = app->client();
    const Json games = Json::parse(client.Get("/api/games")->body);
    for (const auto& game : games["games"]) {
      if (game["id"] == "valorant") routeCode = game["regions"][0]["code"];
    }
    // A monitor target inside the namespace, so that the monitor has work to do.
    post(client, "/api/add", R"({"name":"here","host":"127.0.0.1","port":9,"group":"custom"})");
  });
  ASSERT_FALSE(routeCode.empty());
  const auto all = labs(routeCode);

  // One start and stop of each first: whatever stays for the program's
  // lifetime after a first use belongs to the resting counts.
  app->inside([&] {
    auto client = app->client();
    for (const auto& lab : all) {
      post(client, lab.start, lab.body);
      std::this_thread::sleep_for(300ms);
      post(client, lab.stop, "");
    }
  });
  ASSERT_TRUE(allEnded(*app, all, why)) << why;
  const auto resting = settledCounts(*app, 20s);

  constexpr int clients = 4;
  constexpr int cyclesPerClient = 300;
  app->inside([&] {
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        std::mt19937 random(static_cast<uint32_t>(c));
        auto client = app->client();
        for (int i = 0; i < cyclesPerClient; ++i) {
          const Lab& lab = all[(c + i) % all.size()];
          post(client, lab.start, lab.body);
          if (random() % 4 == 0) post(client, lab.start, lab.body);  // a second start replaces the first
          std::this_thread::sleep_for(std::chrono::milliseconds(random() % 30));
          post(client, lab.stop, "");
        }
      });
    }
    for (auto& thread : threads) thread.join();
    // Racing clients may leave a run started after the last stop.
    auto client = app->client();
    for (const auto& lab : all) post(client, lab.stop, "");
  });

  ASSERT_TRUE(app->running());
  ASSERT_TRUE(allEnded(*app, all, why)) << why;
  const auto after = settledCounts(*app, 30s);
  std::printf("%d cycles; threads %d at rest, %d after; descriptors %d at rest, %d after\n",
              clients * cyclesPerClient, resting.first, after.first, resting.second, after.second);
  EXPECT_EQ(after.first, resting.first);
  EXPECT_EQ(after.second, resting.second);
}

}  // namespace
