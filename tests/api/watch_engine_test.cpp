// The match watch against a scripted line: a game region, the gateway, the
// provider's router and two reference hosts, any of which the test makes
// fail for a second. Alerts are read through the routes as the page reads them.
#include "base/clock.h"
#include "lab/watch_engine.h"
#include "lab/watch_routes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// These lie in address ranges reserved for documentation, so they belong to no real host. The
// gateway's is not a private address either, which is why settings() has to declare it part of the
// own network.
constexpr const char* gameIp = "192.0.2.10";
constexpr const char* gatewayIp = "198.51.100.1";
constexpr const char* accessIp = "198.51.100.2";
constexpr const char* irIp = "203.0.113.1";
constexpr const char* intlIp = "203.0.113.2";

// Every address answers in 20 ms unless the test has made it fail.
struct FakeLine {
  // Guards the fields below: the engine's threads read them through the probes while a test
  // changes them.
  std::mutex m;
  std::set<std::string> failing;
  bool icmp = true;
  bool routersAnswer = true;
  bool gameResolves = true;

  // Replaces the whole set and does not add to it, so an empty set heals the line.
  void fail(const std::set<std::string>& addresses) {
    std::lock_guard lock(m);
    failing = addresses;
  }
  PingResult answer(const std::string& ip) {
    std::lock_guard lock(m);
    // A failing address reports its timeout at once, without waiting, so lost probes do not slow
    // the probing down.
    return failing.count(ip) ? PingResult{0, errTimeout} : PingResult{20, {}};
  }
  // A path of three hops: gateway, provider's router, then the destination from the third on. It
  // does not look at the failing set, so an address that loses its pings can still be found by the
  // trace.
  HopResult hop(const std::string& ip, int ttl) {
    std::lock_guard lock(m);
    if (!routersAnswer && ttl < 3) return {"", 0, false, errTimeout};
    if (ttl == 1) return {gatewayIp, 1, false, {}};
    if (ttl == 2) return {accessIp, 5, false, {}};
    return {ip, 20, true, {}};
  }
  // An empty address stands for a name that does not resolve.
  std::string address(const std::string& host) {
    std::lock_guard lock(m);
    if (host == "game.test") return gameResolves ? gameIp : "";
    if (host == "ir.test") return irIp;
    if (host == "intl.test") return intlIp;
    return "";
  }
};

Game watchedGame(int port, const std::string& method) {
  Game game;
  game.ID = "g";
  game.Name = "Game";
  game.Thr = {40, 80, 120};
  game.Regions = {Region{"r", "Region", "City", "ZZ", 0, 0, "game.test", port, method, "host"}};
  return game;
}

class WatchEngineTest : public ::testing::Test {
 protected:
  // The lambdas hold a pointer to the fixture, so an engine built from them must not outlive it;
  // the tests keep their engines in local variables. The game is copied into its lambda.
  LabProbes probes(Game game) {
    LabProbes probes;
    probes.games = [game] { return std::vector<Game>{game}; };
    probes.address = [this](const std::string& host, std::chrono::milliseconds, std::stop_token) {
      return line_.address(host);
    };
    // Region and method are ignored: the address alone decides the answer, so ICMP and TCP probes
    // behave alike on this line.
    const auto ping = [this](const Region&, const std::string& ip, ProbeMethod, std::chrono::nanoseconds) {
      return line_.answer(ip);
    };
    probes.ping = ping;
    probes.stabPing = ping;
    probes.hop = [this](const std::string& ip, int ttl, std::chrono::nanoseconds) { return line_.hop(ip, ttl); };
    // Opening a beacon fails in these tests, so the beacon series is absent and cannot influence
    // where an incident is placed.
    probes.openBeacon = [](const BeaconTarget&, const Region&, std::chrono::milliseconds, std::stop_token) {
      return BeaconOpening{nullptr, "dns"};
    };
    probes.icmpSupported = [this] {
      std::lock_guard lock(line_.m);
      return line_.icmp;
    };
    probes.reverseLookup = [](const std::string&, std::chrono::milliseconds, std::stop_token) {
      return std::vector<std::string>{};
    };
    // With the fallback off, an ICMP region on a machine without ICMP ends in an error instead of
    // being probed another way.
    probes.can.tcpFallback = false;
    return probes;
  }

  WatchSettings settings(std::chrono::milliseconds waitLimit) {
    WatchSettings settings;
    settings.references = {WatchReference{"ir.test", 443, "ir"}, WatchReference{"intl.test", 443, "intl"}};
    // The gateway alone counts as the own network. This is what lets a fault there be told from
    // one at the provider's router.
    settings.ownNetwork = [](const std::string& ip) { return ip == gatewayIp; };
    settings.sound = [this] { ++sounds_; };
    settings.timing.probeTimeout = 100ms;
    settings.timing.lookupLimit = 500ms;
    // About 20 game probes a second against 10 for the rest of the line, so even a failure of one
    // second loses several probes in each series.
    settings.timing.gameGap = 50ms;
    settings.timing.beaconGap = 100ms;
    settings.timing.lineGap = 100ms;
    settings.timing.tick = 100ms;
    settings.timing.waitLimit = waitLimit;
    return settings;
  }

  std::unique_ptr<WatchEngine> engine(std::chrono::milliseconds waitLimit = 10s, Game game = watchedGame(0, "icmp")) {
    auto made = std::make_unique<WatchEngine>(probes(std::move(game)), steamUnused, settings(waitLimit));
    // A fresh router drops the routes of an earlier engine. The new ones refer to the engine made
    // here, so they must not be called once the caller has let go of it.
    router_ = Router();
    registerWatchRoutes(router_, *made);
    return made;
  }

  // Calls the handler directly, with no server or socket, on the test's own thread; the long poll
  // therefore blocks the test. The path must be a registered one, as the match is dereferenced
  // unchecked.
  json call(const std::string& path, const std::string& body = "", const std::string& after = "") {
    httplib::Request request;
    httplib::Response response;
    request.body = body;
    if (!after.empty()) request.params.emplace("after", after);
    (*router_.match(path))(request, response);
    return json::parse(response.body);
  }

  // The state once every series has settled on how it is probed.
  json settled() {
    json state;
    for (int i = 0; i < 500; ++i) {
      state = call("/api/wt/state");
      bool starting = false;
      for (const json& series : state["series"]) starting = starting || series["state"] == "starting";
      // Also returns when the watch is not running, so one that was refused at its start is handed
      // back at once and not waited for.
      if (!state["running"] || !starting) return state;
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the watch never settled";
    return state;
  }

  // The end is not immediate after a stop, so the state is polled, for about 5 s at most. On
  // giving up, the failure is recorded and the last state returned.
  json ended() {
    json state;
    for (int i = 0; i < 500; ++i) {
      state = call("/api/wt/state");
      if (state["running"] == false) return state;
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the watch never ended";
    return state;
  }

  static json seriesOf(const json& state, const std::string& name) {
    for (const json& series : state["series"]) {
      if (series["name"] == name) return series;
    }
    return json();
  }

  static RegionList steamUnused(int, std::stop_token) { return {}; }

  FakeLine line_;
  // Atomic because the engine plays the sound on a thread of its own while the test reads the
  // count.
  std::atomic<int> sounds_ = 0;
  Router router_;
};

// Each part of the line fails in turn, in the buckets of one incident of the
// game series; the alert comes through the long poll and names that part.
TEST_F(WatchEngineTest, EachIncidentIsAttributedToThePartThatFailedWithIt) {
  struct Case {
    const char* where;
    std::set<std::string> failing;
    bool sound;
  };
  // The sets shrink from the near end, and the nearest failing part gives the name. With the
  // gateway answering and the router failing it is "access"; with both answering and both
  // references failing, "provider"; with only the distant reference failing, "international"; with
  // only the game failing, "server".
  const Case cases[] = {
      {"own", {gameIp, gatewayIp, accessIp, irIp, intlIp}, true},
      {"access", {gameIp, accessIp, irIp, intlIp}, true},
      {"provider", {gameIp, irIp, intlIp}, true},
      {"international", {gameIp, intlIp}, true},
      {"server", {gameIp}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    line_.fail({});
    sounds_ = 0;
    // Taken just before the watch starts, so the times below roughly match the edges of its
    // buckets.
    const auto begun = std::chrono::steady_clock::now();
    auto watch = engine();
    call("/api/wt/start",
         std::string(R"({"game":"g","region":"r","hours":1,"notify":false,"sound":)") + (c.sound ? "true" : "false") +
             "}");
    const json ready = settled();
    ASSERT_EQ(ready["running"], true);
    ASSERT_EQ(seriesOf(ready, "gateway")["ip"], gatewayIp);
    ASSERT_EQ(seriesOf(ready, "access")["ip"], accessIp);
    ASSERT_EQ(seriesOf(ready, "ir")["ip"], irIp);
    ASSERT_EQ(seriesOf(ready, "intl")["ip"], intlIp);
    EXPECT_EQ(seriesOf(ready, "beacon")["state"], "absent");

    // Well inside the second bucket, so every series fails in the same one.
    std::this_thread::sleep_until(begun + 2200ms);
    // A bucket lasts 2 s, so failing from 2.2 s to 3.3 s stays within the one from 2 s to 4 s,
    // with some room for the delay of the start.
    line_.fail(c.failing);
    // Healing needs its own thread because the long poll below blocks this one, perhaps beyond the
    // moment the line should recover.
    std::thread heal([&] {
      std::this_thread::sleep_until(begun + 3300ms);
      line_.fail({});
    });
    // Asks for what comes after alert 0, which is the first one, number 1.
    const json alert = call("/api/wt/wait", "", "0");
    // Joined before the next ASSERT: returning early with the thread still joinable would end the
    // whole process.
    heal.join();
    ASSERT_TRUE(alert.is_object()) << alert;
    EXPECT_EQ(alert["alert"], 1);
    EXPECT_EQ(alert["where"], c.where);
    EXPECT_EQ(call("/api/wt/wait", "", "-3"), alert) << "a bad number asks for the first";

    const json state = call("/api/wt/state");
    ASSERT_EQ(state["incidents"].size(), 1u);
    const json& incident = state["incidents"][0];
    EXPECT_EQ(incident["where"], c.where);
    EXPECT_EQ(incident["start"], alert["start"]);
    EXPECT_EQ(incident["end"], 0) << "still within its clean minute";
    EXPECT_GT(incident["figures"]["game"]["lost"], 0);
    // Both sides are yes or no: the gateway must show lost probes exactly in the case that made it
    // fail.
    EXPECT_EQ(incident["figures"]["gateway"]["lost"].get<int64_t>() > 0, c.failing.count(gatewayIp) > 0);
    EXPECT_EQ(state["summary"]["incidents"], 1);
    // The sound is played once the alert is out, outside the engine's lock.
    for (int i = 0; i < 200 && c.sound && sounds_ == 0; ++i) std::this_thread::sleep_for(10ms);
    // In the case started without sound the loop above does not wait, and the count must still be
    // 0.
    EXPECT_EQ(sounds_, c.sound ? 1 : 0);

    call("/api/wt/stop");
    const json stopped = ended();
    EXPECT_EQ(stopped["stopped"], true);
    EXPECT_GE(stopped["incidents"][0]["end"], stopped["incidents"][0]["start"]) << "it ends with the watch";
  }
}

// A start that names none of the game's regions watches the best of its last test.
TEST_F(WatchEngineTest, TheRegionNamedElseTheBestOfTheLastTestElseTheFirst) {
  Game game = watchedGame(0, "icmp");
  game.Regions.push_back(Region{"r2", "Second", "City", "ZZ", 0, 0, "game.test", 0, "icmp", "host"});
  struct Case {
    const char* asked;
    const char* best;
    const char* watched;
  };
  // Asked, best and watched region. A known name wins over the best one; an empty or unknown name
  // gives way to the best; with no best either, the first region is taken.
  const Case cases[] = {{"r", "r2", "r"}, {"", "r2", "r2"}, {"zz", "r2", "r2"}, {"", "", "r"}, {"r2", "", "r2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.asked) + " / " + c.best);
    WatchSettings chosen = settings(10s);
    // Holds the loop's case by reference, which works because the engine using it is gone before
    // the next round.
    chosen.bestRegion = [&](const std::string& id) { return id == "g" ? std::string(c.best) : std::string(); };
    WatchEngine watch(probes(game), steamUnused, chosen);
    router_ = Router();
    registerWatchRoutes(router_, watch);
    call("/api/wt/start", std::string(R"({"game":"g","region":")") + c.asked + R"("})");
    EXPECT_EQ(settled()["region"], c.watched);
  }
}

TEST_F(WatchEngineTest, TheLongPollAnswersNullAfterItsLimit) {
  auto watch = engine(200ms);
  EXPECT_TRUE(call("/api/wt/state").is_null()) << "no watch yet";
  // Without a watch the poll has no alert to give either, and answers null like the others.
  EXPECT_TRUE(call("/api/wt/wait", "", "0").is_null());
  // Hours, sound and notify are left out, so the three values checked below are the defaults.
  call("/api/wt/start", R"({"game":"g","region":"r"})");
  const json state = settled();
  EXPECT_EQ(state["hours"], 3);
  EXPECT_EQ(state["sound"], true);
  EXPECT_EQ(state["notify"], true);
  EXPECT_TRUE(call("/api/wt/wait", "", "0").is_null()) << "a clean line raises no alert";
  // A value that is no number is accepted like a missing one: the poll runs to its limit and does
  // not fail.
  EXPECT_TRUE(call("/api/wt/wait", "", "x").is_null());
  EXPECT_EQ(sounds_, 0);
}

// What the watch says when part of the line cannot be probed, before any probe fails.
TEST_F(WatchEngineTest, FaultsAtTheStartEachHaveAClearState) {
  struct Case {
    const char* name;
    std::function<void(FakeLine&)> arrange;
    Game game;
    const char* error;  // of the watch; empty when it runs
    // Expected word for each series by name; a series that is not listed is not checked.
    std::map<std::string, std::string> states;
  };
  // The first two faults stop the watch, since the game itself cannot be probed. The others leave
  // it running and show up only in the series concerned. Without ICMP the routers cannot be
  // probed, but a TCP region and the reference hosts, which have a port, still can.
  const Case cases[] = {
      {"the region's name does not resolve",
       [](FakeLine& line) { line.gameResolves = false; },
       watchedGame(0, "icmp"),
       "dns",
       {{"game", "dns"}}},
      {"no ICMP and an ICMP region",
       [](FakeLine& line) { line.icmp = false; },
       watchedGame(0, "icmp"),
       "no-icmp",
       {{"game", "no-icmp"}}},
      {"no ICMP, a TCP region",
       [](FakeLine& line) { line.icmp = false; },
       watchedGame(27015, "tcp"),
       "",
       {{"game", "ok"}, {"gateway", "no-icmp"}, {"access", "no-icmp"}, {"ir", "ok"}, {"intl", "ok"}}},
      {"every router silent",
       [](FakeLine& line) { line.routersAnswer = false; },
       watchedGame(0, "icmp"),
       "",
       {{"game", "ok"}, {"gateway", "silent"}, {"access", "absent"}}},
      {"the reference hosts failing at the start",
       [](FakeLine& line) { line.failing = {irIp, intlIp}; },
       watchedGame(0, "icmp"),
       "",
       {{"game", "ok"}, {"gateway", "ok"}, {"ir", "down"}, {"intl", "down"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The line is shared by all the cases, so what the previous one arranged has to be undone
      // first.
      std::lock_guard lock(line_.m);
      line_.failing.clear();
      line_.icmp = true;
      line_.routersAnswer = true;
      line_.gameResolves = true;
    }
    // The arranging functions write the fields without taking the lock, so this must come before
    // the next engine is made and its threads start reading.
    c.arrange(line_);
    auto watch = engine(10s, c.game);
    call("/api/wt/start", R"({"game":"g","region":"r"})");
    settled();
    std::this_thread::sleep_for(600ms);  // the first answers
    const json state = call("/api/wt/state");
    // The default covers a state without the key, so a running watch compares as empty.
    EXPECT_EQ(state.value("error", ""), c.error);
    EXPECT_EQ(state["running"], std::string(c.error).empty());
    for (const auto& [name, word] : c.states) EXPECT_EQ(seriesOf(state, name)["state"], word) << name;
    EXPECT_TRUE(state["incidents"].empty());
  }
}

// The machine asleep for a minute is a gap in every series; the wall clock
// set back an hour changes no bucket. Neither is an incident.
TEST_F(WatchEngineTest, SleepAndClockChangesRaiseNoIncident) {
  // Both offsets are atomic because the engine reads its clocks from its own threads while the
  // test moves them.
  std::atomic<int64_t> asleep{0};   // ms the steady clock has skipped
  std::atomic<int64_t> clockSet{0};  // s the wall clock was moved by
  LabProbes clocks = probes(watchedGame(0, "icmp"));
  clocks.now = [&] { return SteadyClock::now() + std::chrono::milliseconds(asleep.load()); };
  clocks.unixSeconds = [&] { return ::unixSeconds() + clockSet.load(); };
  WatchEngine watch(std::move(clocks), steamUnused, settings(10s));
  router_ = Router();
  registerWatchRoutes(router_, watch);
  call("/api/wt/start", R"({"game":"g","region":"r"})");
  settled();
  std::this_thread::sleep_for(1s);
  // The steady clock jumps ahead by 60 s between two readings, just as the engine would see it
  // after a sleep.
  asleep = 60'000;
  std::this_thread::sleep_for(1s);
  clockSet = -3600;
  std::this_thread::sleep_for(3s);

  const json state = call("/api/wt/state");
  EXPECT_EQ(state["running"], true);
  EXPECT_TRUE(state["incidents"].empty()) << state["incidents"];
  const json buckets = seriesOf(state, "game")["buckets"];
  // 1 s before the sleep, 60 s skipped and 1 + 3 s after it make 65 s, or 32 full buckets of 2 s.
  ASSERT_GE(buckets.size(), 32u);
  // Bucket 10 covers seconds 20 to 22, well inside the skipped stretch from 1 to 61. It must hold
  // no probes at all, which is different from holding lost ones.
  EXPECT_EQ(buckets[10]["n"], 0) << "the minute asleep";
  EXPECT_EQ(buckets[10]["l"], 0);
  for (const json& bucket : buckets) EXPECT_EQ(bucket["d"], 0);
}

TEST_F(WatchEngineTest, ARunningWatchIsRecordedEveryPeriodAndOnceAtItsEnd) {
  WatchSettings fast = settings(10s);
  // 2.5 s of watching at one record per 300 ms would give about eight; the check asks for three,
  // which a slow machine reaches too.
  fast.timing.progress = 300ms;
  WatchEngine watch(probes(watchedGame(0, "icmp")), steamUnused, fast);
  std::mutex m;
  std::vector<WatchRun> records;
  // Copies the run under the lock, as records arrive from the engine while the test is still
  // sleeping.
  watch.onRecord([&](const WatchRun& run) {
    std::lock_guard lock(m);
    records.push_back(run);
  });
  watch.start("g", "r", 1, true, true);
  std::this_thread::sleep_for(2500ms);
  watch.stop();
  // Takes the lock itself, so it must not be called while the test holds it; the lock for the
  // checks is taken after the loop.
  const auto ended = [&] {
    std::lock_guard lock(m);
    return !records.empty() && !records.back().Running;
  };
  for (int i = 0; i < 200 && !ended(); ++i) std::this_thread::sleep_for(10ms);
  std::lock_guard lock(m);
  ASSERT_GE(records.size(), 3u);
  EXPECT_TRUE(records.front().Running);
  EXPECT_FALSE(records.back().Running);
  EXPECT_TRUE(records.back().Stopped);
  // The first record is made within the first 2 s bucket and the last one after the second has
  // begun, so the list must have grown.
  EXPECT_GT(records.back().Series[0].Buckets.size(), records.front().Series[0].Buckets.size());

  JsonOut out;
  writeRecordJson(out, records.back());
  const json record = json::parse(out.text());
  const json& game = record["series"][0];
  EXPECT_EQ(game["name"], "game");
  EXPECT_FALSE(game.contains("buckets")) << "the record keeps the 10-second series only";
  // The watch lasted about 2.5 s, so its probes fit into one ten-second bucket.
  ASSERT_EQ(game["tens"].size(), 1u);
  // At a gap of 50 ms, 2.5 s have room for about 50 probes; 20 leaves a wide margin.
  EXPECT_GE(game["tens"][0]["n"], 20);
}

TEST(WatchSeries, TenSecondBucketsMergeFiveAtATime) {
  // Seven buckets make one full group of five and a rest of two, which must be kept as a shorter
  // bucket of its own.
  std::vector<WatchBucket> buckets(7);
  for (size_t i = 0; i < buckets.size(); ++i) {
    // The maximum rises with the index and only the last bucket has losses, so a bucket merged
    // into the wrong group would show in the figures.
    buckets[i] = WatchBucket{8, i == 6 ? 8 : 0, 160, 20 + static_cast<double>(i), 0, i == 6 ? 1 : 0,
                             i == 6 ? 2000 : 0};
  }
  const std::vector<WatchBucket> tens = tenSecondBuckets(buckets);
  ASSERT_EQ(tens.size(), 2u);
  EXPECT_EQ(tens[0].N, 40);
  // The largest of 20 to 24, the maxima of the first five buckets.
  EXPECT_EQ(tens[0].Max, 24);
  // Counts and sums are added before dividing: 5 x 160 over 5 x 8 gives 800 / 40 = 20.
  EXPECT_EQ(tens[0].average(), 20);
  EXPECT_EQ(tens[1].N, 16);
  EXPECT_EQ(tens[1].Lost, 8);
  EXPECT_EQ(tens[1].Drops, 1);
  EXPECT_EQ(tens[1].OutMs, 2000);
}

}  // namespace
