// Steam relay regions against a loopback stand-in for the Steam Web API, with
// the cache in a temporary executable folder.
#include "catalog/region_source.h"
#include "catalog/relay_regions.h"
#include "net/http_client.h"
#include "support/fake_http_server.h"
#include "support/temp_folder.h"
#include "support/test_app.h"

#include "net/icmp_probe.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;

// Checks where a game's regions come from: the Steam relay configuration fetched over HTTP, its
// cached copy on disk, the built-in catalogue or the demo list. The fixture serves whatever
// answer() last set and reads the cache file back, so tests can compare both the returned list and
// the stored bytes. A typical test first fetches this good configuration to fill the cache, then
// changes the answer and fetches again. The last tests ask the application's own HTTP routes.
const std::string goodConfig =
    R"J({"revision":1,"pops":{"fra":{"desc":"Frankfurt (Germany)","geo":[8.6,50.1],"relays":[{"ipv4":"10.0.0.1"}]},)J"
    R"J("ams":{"desc":"Amsterdam","relays":[{"ipv4":"10.0.0.2"}]}}})J";

class SteamApi : public ::testing::Test {
 protected:
  // valve_ was constructed with endpoints_ before this runs, so it has to see the address assigned
  // at the end. The handler holds the mutex while it sleeps, which makes a later answer() wait
  // until a delayed reply is done.
  void SetUp() override {
    fake_.server().Get("/ISteamApps/GetSDRConfig/v1/", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      appids_.push_back(req.get_param_value("appid"));
      if (delay_ > 0ms) std::this_thread::sleep_for(delay_);
      res.status = status_;
      res.set_content(body_, "application/json");
    });
    fake_.start();
    endpoints_.steamApiBase = fake_.url("");
  }

  void answer(int status, std::string body, std::chrono::milliseconds delay = 0ms) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
    delay_ = delay;
  }

  RegionList fetch(int appid = 730) { return valve_.valveRegions(appid); }
  // Reads in binary mode so that the comparison is byte for byte. A file that cannot be opened
  // gives "(none)", which differs from an empty file.
  std::string cacheFile(int appid = 730) {
    std::ifstream in(folder_.path() / "cache" / ("sdr_" + std::to_string(appid) + ".json"), std::ios::binary);
    if (!in) return "(none)";
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::mutex mutex_;
  int status_ = 200;
  std::string body_;
  std::chrono::milliseconds delay_{0};
  std::vector<std::string> appids_;
  // Declared after the fields its handler uses, so it is destroyed before them.
  FakeHttpServer fake_;
  TempFolder folder_;
  Endpoints endpoints_;
  const std::unique_ptr<HttpClient> http_ = makeSystemHttpClient();
  // The 500 ms is the time limit for a fetch, which the late answer test exceeds.
  ValveRegions valve_{*http_, endpoints_, folder_.path(), 500ms};
};

TEST_F(SteamApi, LiveAnswerIsStoredByteForByteAndSortedByName) {
  answer(200, goodConfig);
  // Uses an appid other than the default, to show that it reaches both the request and the cache
  // file name.
  const RegionList list = fetch(570);
  EXPECT_EQ(list.source, "live");
  EXPECT_EQ(list.error, "");
  ASSERT_EQ(list.regions.size(), 2u);
  // The configuration lists Frankfurt first, so Amsterdam in front proves the sorting.
  EXPECT_EQ(list.regions[0].Name, "Amsterdam");
  EXPECT_EQ(list.regions[1].City, "Frankfurt");
  EXPECT_EQ(cacheFile(570), goodConfig);
  EXPECT_EQ(appids_, std::vector<std::string>{"570"});
  // Only the finished file is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path() / "cache"), {}), 1);
}

TEST_F(SteamApi, FailedFetchFallsBackToTheCache) {
  answer(200, goodConfig);
  fetch();
  // The body is valid JSON, so only the status keeps it from replacing the cached file.
  answer(500, "{}");
  const RegionList cached = fetch();
  EXPECT_EQ(cached.source, "cache");
  EXPECT_EQ(cached.regions.size(), 2u);
  EXPECT_EQ(cacheFile(), goodConfig);

  answer(200, "{}", 1500ms);  // beyond the time limit
  const auto start = SteadyClock::now();
  const RegionList late = fetch();
  // The server holds its answer for 1500 ms; returning sooner shows that the fetch gave up by
  // itself.
  EXPECT_LT(SteadyClock::now() - start, 1400ms);
  EXPECT_EQ(late.source, "cache");
  EXPECT_EQ(late.regions.size(), 2u);
  EXPECT_EQ(cacheFile(), goodConfig);
}

TEST_F(SteamApi, AnAnswerCutShortKeepsTheCache) {
  answer(200, goodConfig);
  fetch();
  FakeHttpServer cut;
  // Sends a 200 with the first 9 bytes of a configuration and then breaks off. Storing that piece
  // would destroy the good cache, so a body counts only once it is complete.
  cut.server().Get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
      if (offset > 0) return false;  // the connection drops after the first piece
      return sink.write("{\"pops\":{", 9);
    });
  });
  cut.start();
  Endpoints endpoints;
  endpoints.steamApiBase = cut.url("");
  // Shares the cache folder with valve_. The longer limit leaves the broken connection, not the
  // clock, to end the fetch.
  ValveRegions valve(*http_, endpoints, folder_.path(), 2000ms);
  const RegionList list = valve.valveRegions(730);
  EXPECT_EQ(list.source, "cache");
  EXPECT_EQ(list.regions.size(), 2u);
  EXPECT_EQ(cacheFile(), goodConfig);
}

TEST_F(SteamApi, NoAnswerAndNoCacheIsSteamUnreachable) {
  // The body is usable but the status is not, so it must be neither decoded nor stored.
  answer(500, goodConfig);
  const RegionList list = fetch();
  EXPECT_EQ(list.error, "steam-unreachable");
  EXPECT_EQ(list.source, "");
  EXPECT_TRUE(list.regions.empty());
  EXPECT_EQ(cacheFile(), "(none)");

  Endpoints nowhere;
  nowhere.steamApiBase = "http://127.0.0.1:" + std::to_string(closedPort());
  ValveRegions refused(*http_, nowhere, folder_.path(), 500ms);
  EXPECT_EQ(refused.valveRegions(730).error, "steam-unreachable");
}

TEST_F(SteamApi, UndecodableLiveAnswerReplacesTheGoodCacheAndReportsTheDecoder) {
  answer(200, goodConfig);
  fetch();
  // A complete 200 answer is stored before it is decoded, so this page overwrites the good file.
  answer(200, "<html>maintenance</html>");
  const RegionList list = fetch();
  EXPECT_EQ(list.error.rfind("relay configuration: ", 0), 0u) << list.error;
  EXPECT_EQ(list.source, "");
  EXPECT_TRUE(list.regions.empty());
  EXPECT_EQ(cacheFile(), "<html>maintenance</html>");
  answer(503, "");
  // With the server failing, the fetch falls back to the stored page and meets the same decoder
  // error.
  EXPECT_EQ(fetch().error, list.error);
}

TEST_F(SteamApi, NoRelayLocationIsNoRelaysWithoutSource) {
  // Three shapes of nothing to use: no locations, a location without relays, and no location list.
  for (const std::string body : {R"({"pops":{}})", R"({"pops":{"fra":{"desc":"F","relays":[]}}})", "{}"}) {
    answer(200, body);
    const RegionList list = fetch();
    EXPECT_EQ(list.error, "no relays") << body;
    EXPECT_EQ(list.source, "") << body;
  }
}

TEST(RegionSourceTest, CatalogueDemoOrSteam) {
  TempFolder folder;
  Endpoints endpoints;
  endpoints.steamApiBase = "http://127.0.0.1:" + std::to_string(closedPort());
  const auto http = makeSystemHttpClient();
  ValveRegions valve(*http, endpoints, folder.path(), 500ms);
  const auto demoList = [] { return std::vector<Region>{directR("fra", "Demo", "F", "DE", 1, 2, "192.0.2.1")}; };

  RegionSource live(valve, false, demoList);
  const RegionList valorant = live.gameRegionList(*findGame("valorant"));
  // Valorant's regions come from the catalogue, so the unreachable Steam address does not matter
  // and the source stays empty.
  EXPECT_EQ(valorant.regions.size(), 15u);
  EXPECT_EQ(valorant.source, "");
  EXPECT_EQ(live.gameRegionList(*findGame("dota2")).error, "steam-unreachable");

  // Written after the failed request above, so the same object must look at the disk again on each
  // request.
  folder.write("cache/sdr_570.json", goodConfig);
  const RegionList cached = live.gameRegionList(*findGame("dota2"));
  EXPECT_EQ(cached.source, "cache");
  EXPECT_EQ(cached.regions.size(), 2u);

  RegionSource demo(valve, true, demoList);
  const RegionList dota = demo.gameRegionList(*findGame("dota2"));
  EXPECT_EQ(dota.source, "demo");
  ASSERT_EQ(dota.regions.size(), 1u);
  EXPECT_EQ(dota.regions[0].Name, "Demo");
  // Demo mode replaces the Steam list only; a catalogue game keeps its own regions.
  EXPECT_EQ(demo.gameRegionList(*findGame("apex")).source, "");
}

TEST(RegionsRoute, AnswersPerGame) {
  TestApp app;
  auto client = app.client();
  auto cs2 = client.Get("/api/gt/regions?game=cs2");
  ASSERT_TRUE(cs2);
  EXPECT_EQ(cs2->status, 200);
  // An unavailable list is null, not an empty array, and still comes with status 200.
  EXPECT_EQ(cs2->body, "{\"regions\":null,\"source\":\"\",\"error\":\"steam-unreachable\"}\n");

  auto apex = client.Post("/api/gt/regions?game=apex", "", "text/plain");
  ASSERT_TRUE(apex);
  const auto answer = nlohmann::json::parse(apex->body);
  EXPECT_EQ(answer["regions"].size(), 10u);
  EXPECT_EQ(answer["source"], "");
  EXPECT_FALSE(answer.contains("error"));
  EXPECT_EQ(apex->body.rfind("{\"regions\":[{\"code\":\"eu-central-1\",\"name\":\"Frankfurt\"", 0), 0u);

  // Ids are case-sensitive, so "CS2" is as unknown as a missing or made-up id.
  for (const char* path : {"/api/gt/regions?game=CS2", "/api/gt/regions", "/api/gt/regions?game=nope"}) {
    auto missing = client.Get(path);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404) << path;
    EXPECT_EQ(missing->body, "404 page not found\n");
    EXPECT_EQ(missing->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  }
}

TEST(GamesRoute, TheWholeCatalogueAndTheIcmpFlag) {
  TestApp app;
  auto result = app.client().Get("/api/games");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
  // The ordered parser keeps the keys as sent; the plain one would sort them and hide their order.
  const auto answer = nlohmann::ordered_json::parse(result->body);
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer.begin().key(), "games");
  EXPECT_EQ(answer["games"].size(), 13u);
  EXPECT_EQ(answer["games"][12]["id"], "rl");
  EXPECT_EQ(answer["icmp"], icmpSupported());  // the real ICMP layer
  // The dash must go out as raw UTF-8 bytes, not as an escape sequence.
  EXPECT_NE(result->body.find("\"name\":\"EU \xE2\x80\x93 Frankfurt\""), std::string::npos);
}

}  // namespace
