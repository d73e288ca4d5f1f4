// The stability engine: outcomes filed on a clock the test drives, and short
// real runs against scripted probes and resolver answers.
#include "base/clock.h"
#include "demo/demo_lab_probes.h"
#include "lab/network_probes.h"
#include "lab/stab_engine.h"
#include "lab/stab_routes.h"
#include "support/ended_runs.h"
#include "support/start_line.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Tests the stability engine at two levels. StabRecordTest files outcomes directly, with a clock
// it sets itself, so that streaks, outages, spikes and buckets come out as exact numbers.
// StabEngineTest starts real, mostly short runs whose probes and lookups reach FakeNet and
// ScriptedResolver through callbacks; the fakes answer from scripts and log the time of each
// probe. The tests poll the engine's JSON state until a run ends and compare it with that log.
// Scripts and games are set before a start, since the engine reads them from its own threads, and
// the fakes belong to the fixture so that they outlive the engine.
Region region(const std::string& code, const std::string& host, int port, const std::string& method) {
  return Region{code, code, "City", "ZZ", 0, 0, host, port, method, "dc"};
}

// SteamApp keeps its default, so the engine uses the regions given here. Tests that want the relay
// list set SteamApp afterwards.
Game game(const std::string& id, std::vector<Region> regions) {
  Game out;
  out.ID = id;
  out.Name = id;
  out.Regions = std::move(regions);
  return out;
}

// Probes that answer from a script per address (an empty script answers
// 30 ms, or times out when the address is listed as silent) and record when
// they were called.
struct FakeNet {
  // Guards the scripts and call logs, because the regions of a run are probed from several
  // threads.
  std::mutex m;
  std::map<std::string, std::deque<double>> script;  // ms; below 0 is a loss
  std::set<std::string> silent;
  std::map<std::string, std::vector<SteadyClock::time_point>> icmpCalls;
  std::map<std::string, std::vector<SteadyClock::time_point>> tcpCalls;  // by address
  // Read without the lock, so it has to be set before the engine starts.
  bool icmpAvailable = true;

  // The caller must hold m, since this consumes the script. With {-1, -1, 20} an address times out
  // twice, answers 20 ms, and then falls back to 30 ms. The result comes back at once, without
  // waiting for the time it reports, so the gaps between calls are the engine's own.
  PingResult answer(const std::string& address) {
    auto& left = script[address];
    if (left.empty()) return silent.count(address) ? PingResult{0, errTimeout} : PingResult{30, {}};
    const double ms = left.front();
    left.pop_front();
    return ms < 0 ? PingResult{0, errTimeout} : PingResult{ms, {}};
  }
  // TCP and ICMP draw from the same script for an address: losses used up by ICMP tries are gone
  // when TCP takes over.
  PingResult tcp(const std::string& host, int, std::chrono::nanoseconds) {
    std::lock_guard lock(m);
    tcpCalls[host].push_back(SteadyClock::now());
    return answer(host);
  }
  PingResult icmp(const std::string& ip, std::chrono::nanoseconds) {
    std::lock_guard lock(m);
    icmpCalls[ip].push_back(SteadyClock::now());
    return answer(ip);
  }
  // Counts the tries that choose the method as well as the probes, so it can exceed the server's
  // "sent".
  size_t icmpCount(const std::string& ip) {
    std::lock_guard lock(m);
    return icmpCalls[ip].size();
  }
  size_t tcpCount(const std::string& ip) {
    std::lock_guard lock(m);
    return tcpCalls[ip].size();
  }
};

class ScriptedResolver : public Resolver {
 public:
  // The host "block" ignores the time-out and returns only when the token is stopped, which keeps
  // a region stuck in its lookup. An unlisted host fails with an error, while a listed one with no
  // addresses succeeds with an empty list, so both kinds of failed lookup can be played.
  Resolution lookup(const std::string& host, std::chrono::milliseconds, std::stop_token token) override {
    if (host == "block") {
      while (!token.stop_requested()) std::this_thread::sleep_for(5ms);
      return {{}, "cancelled"};
    }
    const auto found = answers.find(host);
    if (found == answers.end()) return {{}, "no such host"};
    return {found->second, ""};
  }
  // Lookups read this without a lock, so it must be filled before the start.
  std::map<std::string, std::vector<std::string>> answers;
};

json stateOf(StabEngine& engine) { return json::parse(engine.state().text()); }

json waitUntilEnded(StabEngine& engine, const std::string& id, std::chrono::milliseconds limit = 20s) {
  const auto until = SteadyClock::now() + limit;
  while (SteadyClock::now() < until) {
    const json state = stateOf(engine);
    // Ended: at its full length, or stopped with the time it ran.
    const json run = state["runs"].value(id, json::object());
    // A game without a run yet counts as running because of the default, so the wait does not end
    // too early. A run that failed with elapsed at 0 does not pass either; tests for that poll the
    // running flag themselves.
    if (run.value("running", true) == false &&
        (run["elapsed"] == run["duration"] || run.value("stopped", false))) {
      return state;
    }
    std::this_thread::sleep_for(10ms);
  }
  ADD_FAILURE() << "test of " << id << " did not end";
  // Returns the latest state, so the caller's own checks still show how far the run got.
  return stateOf(engine);
}

// Returns a copy, so the result stays valid after state is replaced. The game's run must be
// present, because operator[] on a const json may not be given a missing key; null servers simply
// give no match.
json serverOf(const json& state, const std::string& id, const std::string& code) {
  for (const json& server : state["runs"][id]["servers"]) {
    if (server["code"] == code) return server;
  }
  ADD_FAILURE() << "no server " << code;
  return json::object();
}

class StabEngineTest : public ::testing::Test {
 protected:
  // The callbacks capture the fixture, so an engine built from them must be destroyed before it.
  // networkProbes builds the engine's set from the fake network, and the game list is added to the
  // result.
  LabProbes probes() {
    NetworkProbes network;
    network.tcpPing = [this](const std::string& host, int port, std::chrono::nanoseconds timeout) {
      return net_.tcp(host, port, timeout);
    };
    network.icmpPing = [this](const std::string& ip, std::chrono::nanoseconds timeout) { return net_.icmp(ip, timeout); };
    network.icmpSupported = [this] { return net_.icmpAvailable; };
    network.resolver = &resolver_;
    LabProbes with = networkProbes(network);
    with.games = [this] { return games_; };
    return with;
  }
  // Fails the relay list at once. Engines that only test games with their own regions get it too,
  // as they do not need the list.
  const ValveSource steamUnreachable_ = [](int, std::stop_token) {
    return RegionList{{}, "", "steam-unreachable"};
  };

  std::vector<Game> games_;
  FakeNet net_;
  ScriptedResolver resolver_;
};

// Outcomes filed by hand on a clock the test sets: a probe at `at` ms after
// the start that answered in ms, or was lost (below 0) after a 1 s time-out.
struct Probe {
  // When the probe began, not when its answer or time-out came.
  int at;
  double ms;
};

class StabRecordTest : public StabEngineTest {
 protected:
  // Only the clock differs from the fixture's probes. No run is started, so clock_ can be changed
  // without a lock.
  StabRecordTest() {
    auto with = probes();
    with.now = [this] { return clock_; };
    engine_ = std::make_unique<StabEngine>(with, steamUnreachable_);
  }

  // Moves the clock to the moment each probe ended before filing it, as in a real run: a loss at
  // 250 ends at 1250, an answer of 30 ms at 0 ends at 30. Microseconds keep the fraction, so 32.25
  // ms becomes 32250.
  void file(StabRes& res, const std::vector<Probe>& probes) {
    for (const Probe& probe : probes) {
      const auto t0 = start_ + std::chrono::milliseconds(probe.at);
      if (probe.ms < 0) {
        clock_ = t0 + 1s;
        engine_->record(res, start_, t0, 0, errTimeout);
      } else {
        clock_ = t0 + std::chrono::microseconds(static_cast<int64_t>(probe.ms * 1000));
        engine_->record(res, start_, t0, probe.ms, {});
      }
    }
  }
  // Ends the test at the given time, which settles a streak of losses that no answer has closed.
  void close(StabRes& res, int at) {
    clock_ = start_ + std::chrono::milliseconds(at);
    engine_->closeStreak(res, clock_);
  }

  // Must stay above clock_, which is initialised from it; members are initialised in the order
  // they are declared.
  const SteadyClock::time_point start_ = SteadyClock::now();
  SteadyClock::time_point clock_ = start_;
  std::unique_ptr<StabEngine> engine_;
};

// Goes through the engine's own JSON writer, so the expected text also covers the key names and
// the rounding.
json bucketsOf(const StabRes& res) {
  JsonOut out;
  writeJson(out, res);
  return json::parse(out.text())["buckets"];
}

TEST_F(StabRecordTest, LossesDropsAndOutages) {
  struct Case {
    const char* name;
    std::vector<Probe> probes;
    int endAt;  // the test's end
    int64_t lost, drops, longestOut;
    const char* buckets;
  };
  // Buckets are 2 s wide and chosen by a probe's start: a loss at 1250 belongs to the first
  // although it ends at 2250, and 6100 falls in the fourth, with two empty ones before it. An
  // outage needs three losses in a row and runs from the first one's start to the start of the
  // next answered probe, 3250 - 250 = 3000, or to the test's end, 3400 - 250 = 3150.
  const Case cases[] = {
      {"two lost between answers", {{0, 30}, {250, -1}, {1250, -1}, {2250, 31}}, 2500, 2, 0, 0,
       R"([{"n":3,"l":2,"m":30,"s":0},{"n":1,"l":0,"m":31,"s":0}])"},
      {"three lost, then an answer", {{0, 30}, {250, -1}, {1250, -1}, {2250, -1}, {3250, 30}}, 3500, 3, 1, 3000,
       R"([{"n":3,"l":2,"m":30,"s":0},{"n":2,"l":1,"m":30,"s":0}])"},
      {"three lost, still lost at the end", {{0, 30}, {250, -1}, {1250, -1}, {2250, -1}}, 3400, 3, 1, 3150,
       R"([{"n":3,"l":2,"m":30,"s":0},{"n":1,"l":1,"m":0,"s":0}])"},
      {"two lost at the end", {{0, 30}, {250, -1}, {1250, -1}}, 2400, 2, 0, 0, R"([{"n":3,"l":2,"m":30,"s":0}])"},
      {"two periods without a probe", {{0, 30}, {250, 32.25}, {6100, 30}}, 6400, 0, 0, 0,
       R"([{"n":2,"l":0,"m":32.3,"s":0},{"n":0,"l":0,"m":0,"s":0},{"n":0,"l":0,"m":0,"s":0},)"
       R"({"n":1,"l":0,"m":30,"s":0}])"},
      {"two outages, the longer one counts", {{0, 30}, {250, -1}, {1250, -1}, {2250, -1}, {3250, 30},
                                              {3500, -1}, {4500, -1}, {5500, -1}, {6500, -1}, {7500, 30}},
       7700, 7, 2, 4000, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StabRes res;
    file(res, c.probes);
    close(res, c.endAt);
    EXPECT_EQ(res.Sent, static_cast<int64_t>(c.probes.size()));
    EXPECT_EQ(res.Lost, c.lost);
    EXPECT_EQ(res.Drops, c.drops);
    EXPECT_EQ(res.LongestOut, c.longestOut);
    // Closing must leave no open streak, even when the last probes were lost.
    EXPECT_EQ(res.run, 0);
    // The case with two outages gives no buckets and checks the totals alone.
    if (c.buckets) {
      EXPECT_EQ(bucketsOf(res), json::parse(c.buckets));
    }
  }
}

TEST_F(StabRecordTest, AnOutageCountsWhileItLasts) {
  StabRes res;
  file(res, {{0, 30}, {250, -1}, {1250, -1}});
  EXPECT_EQ(res.LongestOut, 0);  // two lost probes are loss only
  file(res, {{2250, -1}});       // the third ends its time-out at 3250
  // While no answer has come, the outage reaches to the end of the latest time-out: 3250 - 250 =
  // 3000.
  EXPECT_EQ(res.LongestOut, 3000);
  // A drop is counted once the outage is over, so the length can grow while this is still 0.
  EXPECT_EQ(res.Drops, 0);
  file(res, {{3250, -1}});
  EXPECT_EQ(res.LongestOut, 4000);
  file(res, {{4250, 30}});  // the outage ends when the answered probe began
  // The answered probe began at 4250, so the length is 4250 - 250 = 4000 and its 30 ms are not
  // added.
  EXPECT_EQ(res.LongestOut, 4000);
  EXPECT_EQ(res.Drops, 1);
  EXPECT_EQ(res.Lost, 4);
  // Four of six probes lost is 66.67 %, kept with one decimal.
  EXPECT_EQ(res.Loss, 66.7);
}

TEST_F(StabRecordTest, SpikesAgainstTheRecentMedian) {
  struct Case {
    double median;
    double answer;
    int64_t spikes;
    double filed;  // the answer rounded to one decimal
  };
  // The highest answer that is no spike is 40 ms above the median for 10 and 30, and 80 ms above
  // it for 100. The answer is rounded before it is compared: 70.04 becomes 70 and passes, 70.06
  // becomes 70.1 and is a spike.
  const Case cases[] = {
      {30, 70, 0, 70},      {30, 70.1, 1, 70.1},   {30, 70.04, 0, 70}, {30, 70.06, 1, 70.1},
      {100, 180, 0, 180},   {100, 180.1, 1, 180.1}, {10, 50, 0, 50},    {10, 50.1, 1, 50.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.median) + " then " + std::to_string(c.answer));
    StabRes res;
    std::vector<Probe> probes;
    // Eight answers are needed before spikes are judged. At 250 ms apart they end at 1750, so the
    // ninth at 2000 opens a bucket of its own, whose spike count and maximum come from it alone.
    for (int i = 0; i < 8; ++i) probes.push_back({i * 250, c.median});
    probes.push_back({2000, c.answer});
    file(res, probes);
    EXPECT_EQ(res.Spikes, c.spikes);
    EXPECT_EQ(res.Buckets.back().Spk, c.spikes);
    EXPECT_EQ(res.Buckets.back().Max, c.filed);
    EXPECT_EQ(res.samples.back(), c.filed);
  }
}

TEST_F(StabRecordTest, TheFirstEightAnswersNeverSpike) {
  StabRes res;
  // The 500 ms answers are far above the median, but fewer than eight answers came before each of
  // them.
  file(res, {{0, 30}, {250, 500}, {500, 30}, {750, 30}, {1000, 30}, {1250, 30}, {1500, 30}, {1750, 500}});
  EXPECT_EQ(res.Spikes, 0);
  file(res, {{2000, 500}});  // the median of 30, 500, 30 x5, 500 is 30
  EXPECT_EQ(res.Spikes, 1);
  EXPECT_EQ(bucketsOf(res), json::parse(R"([{"n":8,"l":0,"m":500,"s":0},{"n":1,"l":0,"m":500,"s":1}])"));
  // Six answers of 30 and three of 500 make 1680 / 9 = 186.67, while the median stays at 30.
  EXPECT_EQ(res.Avg, 186.7);
  EXPECT_EQ(res.Med, 30);
}

TEST_F(StabEngineTest, StateBeforeAnyTestAndForAnUnknownGame) {
  games_ = {game("g", {region("r1", "127.0.0.1", 1, "tcp")})};
  StabEngine engine(probes(), steamUnreachable_);
  EXPECT_EQ(engine.state().text(), R"({"cur":"","runs":{}})");
  // An unknown game leaves no run and no current game behind.
  engine.start("nope", 30, {});
  EXPECT_EQ(engine.state().text(), R"({"cur":"","runs":{}})");
  EXPECT_TRUE(engine.runRegions("g").empty());
}

TEST_F(StabEngineTest, ScriptedRunWithLossesASpikeAndADrop) {
  // 8 answers, two lost, an answer, a spike, three lost, then answers.
  net_.script["127.0.0.1"] = {30, 30, 30, 30, 30, 30, 30, 30, 30, -1, -1, 30, 100, -1, -1, -1};
  games_ = {game("g", {region("r", "127.0.0.1", 0, "icmp")})};
  StabEngine engine(probes(), steamUnreachable_);
  // An empty list of codes means every region.
  engine.start("g", 5, {});
  const json state = waitUntilEnded(engine, "g");
  const json& run = state["runs"]["g"];
  EXPECT_EQ(state["cur"], "g");
  EXPECT_EQ(run["duration"], 5);
  EXPECT_EQ(run["elapsed"], 5);
  EXPECT_FALSE(run.contains("error"));
  const json server = serverOf(state, "g", "r");
  EXPECT_EQ(server["ip"], "127.0.0.1");
  EXPECT_EQ(server["via"], "ICMP");
  EXPECT_EQ(server["state"], "done");
  // The first scripted answer chose the method; every other one was a probe.
  EXPECT_GE(server["sent"], 16);
  EXPECT_LE(server["sent"], 20);
  EXPECT_EQ(server["lost"], 5);
  EXPECT_EQ(server["spikes"], 1);
  EXPECT_EQ(server["drops"], 1);
  // The fake reports a time-out at once, so the losses are 250 ms apart and not a second. Three
  // intervals make 750 ms, less a little for timer jitter.
  EXPECT_GE(server["longestOut"], 740);  // from the first of the three to the next answer, 250 ms apart
  EXPECT_LT(server["longestOut"], 2000);
  EXPECT_EQ(server["med"], 30);
  // The percentage with one decimal: 5 lost of 20 gives round(250) / 10 = 25, 5 of 16 gives 31.3.
  // With at most 20 sent it cannot fall below 25, which the grade relies on.
  EXPECT_EQ(server["loss"], std::round(5000.0 / server["sent"].get<double>()) / 10);
  EXPECT_EQ(server["grade"], "broken");  // a quarter or more lost
  EXPECT_GE(server["buckets"].size(), 3u);
  // Each probe must be in exactly one bucket, so the sums have to match the totals.
  int64_t n = 0;
  int64_t lost = 0;
  for (const json& bucket : server["buckets"]) {
    n += bucket["n"].get<int64_t>();
    lost += bucket["l"].get<int64_t>();
  }
  EXPECT_EQ(n, server["sent"]);
  EXPECT_EQ(lost, 5);
}

TEST_F(StabEngineTest, MethodChoiceAndProbeIntervals) {
  net_.script["127.0.0.3"] = {-1, -1, -1};  // three ICMP tries, then TCP answers
  net_.silent = {"127.0.0.4"};
  net_.script["127.0.0.5"] = {-1, -1, -1};
  net_.script["127.0.0.6"] = {-1, -1, 20};  // the third try answers
  // An address that stays silent to three ICMP tries moves to TCP if the region has a port, even
  // when its method says "icmp". The relay has port 0 and nothing to move to, so it goes on with
  // ICMP and loses every probe.
  games_ = {game("g", {region("tcp", "127.0.0.1", 80, "tcp"), region("auto", "127.0.0.2", 443, "auto"),
                       region("fallback", "127.0.0.3", 443, "auto"), region("relay", "127.0.0.4", 0, "icmp"),
                       region("ported", "127.0.0.5", 80, "icmp"), region("third", "127.0.0.6", 443, "auto")})};
  StabEngine engine(probes(), steamUnreachable_);
  engine.start("g", 2, {});
  const json state = waitUntilEnded(engine, "g");

  struct Expect {
    const char* code;
    const char* address;
    const char* via;
    size_t icmpTries;
    std::chrono::milliseconds interval;
  };
  const Expect expected[] = {
      {"tcp", "127.0.0.1", "TCP", 0, 500ms},     {"auto", "127.0.0.2", "ICMP", 1, 250ms},
      {"fallback", "127.0.0.3", "TCP", 3, 500ms}, {"relay", "127.0.0.4", "ICMP", 3, 250ms},
      {"ported", "127.0.0.5", "TCP", 3, 500ms},   {"third", "127.0.0.6", "ICMP", 3, 250ms},
  };
  // The logs are read directly under the lock. icmpCount and tcpCount take the same mutex and must
  // not be called while it is held.
  std::lock_guard lock(net_.m);
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.code);
    const json server = serverOf(state, "g", e.code);
    EXPECT_EQ(server["via"], e.via);
    EXPECT_EQ(server["state"], "done");
    const bool tcp = std::string(e.via) == "TCP";
    const auto& calls = tcp ? net_.tcpCalls[e.address] : net_.icmpCalls[e.address];
    const auto& icmp = net_.icmpCalls[e.address];
    // With TCP chosen, every ICMP call was a try. With ICMP chosen, the tries are what remains
    // after the probes: for "third", all calls less "sent" leaves 3.
    EXPECT_EQ(tcp ? icmp.size() : icmp.size() - server["sent"].get<size_t>(), e.icmpTries);
    // The last "sent" calls are the probes; earlier ones served to choose the method and do not
    // keep the interval.
    const std::vector<SteadyClock::time_point> probes(calls.end() - server["sent"].get<std::ptrdiff_t>(), calls.end());
    // Two seconds hold four probes at 500 ms or eight at 250 ms. Half of that is accepted as the
    // minimum on a busy machine.
    ASSERT_GE(probes.size(), tcp ? 2u : 4u);
    EXPECT_LE(probes.size(), tcp ? 4u : 8u);
    for (size_t i = 1; i < probes.size(); ++i) EXPECT_GE(probes[i] - probes[i - 1], e.interval - 1ms) << i;
  }
  EXPECT_EQ(serverOf(state, "g", "relay")["lost"], serverOf(state, "g", "relay")["sent"]);
}

TEST_F(StabEngineTest, WithoutIcmpPortedRegionsUseTcp) {
  net_.icmpAvailable = false;
  games_ = {game("g", {region("auto", "127.0.0.1", 443, "auto"), region("relay", "127.0.0.2", 0, "icmp")})};
  StabEngine engine(probes(), steamUnreachable_);
  engine.start("g", 1, {});
  const json state = waitUntilEnded(engine, "g");
  EXPECT_EQ(serverOf(state, "g", "auto")["via"], "TCP");
  // A relay that only ICMP reaches is not measured, and not graded broken.
  const json relay = serverOf(state, "g", "relay");
  // This failure keeps an empty grade, unlike a failed lookup, because it says nothing about the
  // server.
  EXPECT_EQ(relay["state"], "fail");
  EXPECT_EQ(relay["error"], "no-icmp");
  EXPECT_EQ(relay["grade"], "");
  EXPECT_EQ(relay["sent"], 0);
  EXPECT_FALSE(serverOf(state, "g", "auto").contains("error"));
  EXPECT_EQ(net_.icmpCount("127.0.0.1"), 0u);
  EXPECT_EQ(net_.icmpCount("127.0.0.2"), 0u);
}

TEST_F(StabEngineTest, AddressesNamesAndFailedLookups) {
  // "mapped" has an IPv6 address first, yet its IPv4 address is chosen and shown without the
  // ::ffff: prefix. "six" has no IPv4 address and falls back to ::1.
  resolver_.answers = {{"mapped", {"::1", "::ffff:127.0.0.9"}}, {"six", {"::1"}}, {"empty", {}}};
  games_ = {game("g", {region("mapped", "mapped", 1, "tcp"), region("six", "six", 2, "tcp"),
                       region("empty", "empty", 3, "tcp"), region("unknown", "nowhere", 4, "tcp"),
                       region("literal", "::2", 5, "tcp")})};
  StabEngine engine(probes(), steamUnreachable_);
  engine.start("g", 1, {});
  const json state = waitUntilEnded(engine, "g");
  EXPECT_EQ(serverOf(state, "g", "mapped")["ip"], "127.0.0.9");
  EXPECT_EQ(serverOf(state, "g", "six")["ip"], "::1");
  // The resolver has no entry for "::2" and would report an error, so a literal address has to
  // skip the lookup.
  EXPECT_EQ(serverOf(state, "g", "literal")["ip"], "::2");
  EXPECT_EQ(serverOf(state, "g", "literal")["state"], "done");
  for (const char* code : {"empty", "unknown"}) {
    SCOPED_TRACE(code);
    const json server = serverOf(state, "g", code);
    EXPECT_EQ(server["state"], "fail");
    EXPECT_EQ(server["grade"], "broken");
    EXPECT_EQ(server["ip"], "");
    EXPECT_EQ(server["via"], "");
    EXPECT_EQ(server["sent"], 0);
    // Without a single probe the buckets are null, not an empty array.
    EXPECT_TRUE(server["buckets"].is_null());
  }
}

TEST_F(StabEngineTest, StartDelaysSpreadTheRegionsOverAQuarterSecond) {
  std::vector<Region> regions;
  for (int i = 0; i < 8; ++i) {
    regions.push_back(region("r" + std::to_string(i), "127.0.1." + std::to_string(i), 1, "tcp"));
  }
  games_ = {game("g", regions)};
  StabEngine engine(probes(), steamUnreachable_);
  // Taken before the start, so the measured delays can come out longer than planned but not
  // shorter.
  const auto asked = SteadyClock::now();
  engine.start("g", 1, {});
  waitUntilEnded(engine, "g");
  std::lock_guard lock(net_.m);
  for (int i = 0; i < 8; ++i) {
    const auto& calls = net_.tcpCalls["127.0.1." + std::to_string(i)];
    ASSERT_FALSE(calls.empty()) << i;
    // Region i waits 37 * i modulo 250 ms: the seventh, with i = 6, waits 222, and the next wraps
    // round from 259 to 9.
    EXPECT_GE(calls.front() - asked, std::chrono::milliseconds(37 * i % 250)) << i;
  }
  // The eighth region waits 9 ms, not 259.
  EXPECT_LT(net_.tcpCalls["127.0.1.7"].front(), net_.tcpCalls["127.0.1.6"].front());
}

TEST_F(StabEngineTest, StoppedDuringTheStartDelayOrTheLookup) {
  // The blocked lookup is first and has no delay, so the stop meets it either before or during the
  // lookup.
  std::vector<Region> regions = {region("lookup", "block", 1, "tcp")};
  for (int i = 1; i < 7; ++i) regions.push_back(region("r" + std::to_string(i), "127.0.0.1", 1, "tcp"));
  games_ = {game("g", regions)};
  // The Unix clock stands still: a stop that happens to cross a second's end still ran 0 s.
  auto with = probes();
  with.unixSeconds = [] { return int64_t{1'700'000'000}; };
  StabEngine engine(with, steamUnreachable_);
  engine.start("g", 600, {});
  engine.stop();
  const json state = waitUntilEnded(engine, "g", 5s);
  EXPECT_EQ(state["runs"]["g"]["elapsed"], 0);
  EXPECT_EQ(state["runs"]["g"]["stopped"], true);
  // Servers that never began read "stopped", not "testing", in the ended run.
  for (const char* code : {"lookup", "r5", "r6"}) {  // r5 and r6 wait 185 and 222 ms
    SCOPED_TRACE(code);
    const json server = serverOf(state, "g", code);
    EXPECT_EQ(server["state"], "stopped");
    EXPECT_EQ(server["sent"], 0);
    EXPECT_EQ(server["via"], "");
    EXPECT_EQ(server["grade"], "");
  }
}

TEST_F(StabEngineTest, TheTokenExpires20sAfterTheTestsLength) {
  games_ = {game("g", {region("hung", "block", 1, "tcp")})};  // its lookup waits for a stop
  // The engine's threads read this while the test changes it. Declared before the engine, it also
  // outlives them.
  std::atomic<int64_t> aheadSeconds{0};
  auto with = probes();
  // Real time plus a jump, so the engine's waits still run normally while its deadline can be
  // brought near.
  with.now = [&] { return SteadyClock::now() + std::chrono::seconds(aheadSeconds.load()); };
  StabEngine engine(with, steamUnreachable_);
  engine.start("g", 30, {});
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(stateOf(engine)["runs"]["g"]["running"], true);
  aheadSeconds = 45;  // with the 3 s that passed, still within 30 + 20 s
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(stateOf(engine)["runs"]["g"]["running"], true);
  // Now past 30 + 20 s, so the token expires and frees the blocked lookup.
  aheadSeconds = 51;
  const json state = waitUntilEnded(engine, "g", 5s);
  // Capped at the test's length, although the clock has moved on by more than 50 s.
  EXPECT_EQ(state["runs"]["g"]["elapsed"], 30);
  EXPECT_FALSE(state["runs"]["g"].contains("stopped"));  // its time was up
  EXPECT_EQ(state["runs"]["g"]["servers"][0]["state"], "stopped");
}

TEST_F(StabEngineTest, StopEndsALongTestWithinASecond) {
  games_ = {game("g", {region("r", "127.0.0.1", 0, "icmp")})};
  StabEngine engine(probes(), steamUnreachable_);
  engine.start("g", 600, {});
  // Waits for three probes so that there is something to grade after the stop. Until the server is
  // there, "sent" reads as null, which sorts before numbers in nlohmann's json and keeps the loop
  // going.
  for (int i = 0; i < 1000 && stateOf(engine)["runs"]["g"]["servers"][0]["sent"] < 3; ++i) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(stateOf(engine)["runs"]["g"]["running"], true);
  engine.stop();
  const json state = waitUntilEnded(engine, "g", 5s);
  const json& run = state["runs"]["g"];
  EXPECT_EQ(run["stopped"], true);
  EXPECT_LE(run["elapsed"], 2);  // the time it ran
  EXPECT_EQ(run["servers"][0]["state"], "done");
  EXPECT_NE(run["servers"][0]["grade"], "");
  const size_t sent = run["servers"][0]["sent"];
  // Two more probes at 250 ms would fit in here if the region were still running.
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(net_.icmpCount("127.0.0.1"), sent + 1);  // one try, then the probes; nothing after the stop
}

TEST_F(StabEngineTest, ANewTestReplacesTheGamesRunAndEndsTheOther) {
  games_ = {game("a", {region("a1", "127.0.0.1", 1, "tcp"), region("a2", "127.0.0.2", 1, "tcp")}),
            game("b", {region("b1", "127.0.0.3", 1, "tcp")})};
  StabEngine engine(probes(), steamUnreachable_);
  // The unknown "zz" is dropped as long as another code matches.
  engine.start("a", 600, {"a2", "zz"});
  EXPECT_EQ(stateOf(engine)["runs"]["a"]["running"], true);
  // The run's regions can appear after start has returned, so they are polled for.
  for (int i = 0; i < 1000 && engine.runRegions("a").empty(); ++i) std::this_thread::sleep_for(5ms);
  const std::vector<Region> narrowed = engine.runRegions("a");
  ASSERT_EQ(narrowed.size(), 1u);
  EXPECT_EQ(narrowed[0].Code, "a2");
  EXPECT_EQ(narrowed[0].Host, "127.0.0.2");

  engine.start("b", 600, {});
  json state = stateOf(engine);
  EXPECT_EQ(state["cur"], "b");
  EXPECT_EQ(state["runs"]["b"]["running"], true);
  // The stop of "a" must not touch "b", which was started before "a" had fully ended.
  state = waitUntilEnded(engine, "a", 5s);
  EXPECT_EQ(state["runs"]["b"]["running"], true);

  engine.start("a", 40, {"zz"});  // no code matches: every region
  state = stateOf(engine);
  EXPECT_EQ(state["cur"], "a");
  EXPECT_EQ(state["runs"]["a"]["duration"], 40);
  waitUntilEnded(engine, "b", 5s);
  // The new run for "a" replaces the narrowed one, so two regions show that the old list is gone.
  for (int i = 0; i < 1000 && engine.runRegions("a").size() < 2; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(engine.runRegions("a").size(), 2u);
  EXPECT_TRUE(engine.runRegions("zz").empty());

  // The running test is stopped before the game is found to be unknown, and no run is made for
  // that name.
  engine.start("nope", 30, {});  // stops the running test; cur stays
  state = waitUntilEnded(engine, "a", 5s);
  EXPECT_EQ(state["cur"], "a");
  EXPECT_FALSE(state["runs"].contains("nope"));
}

TEST_F(StabEngineTest, RacingStartsLeaveOneTestProbing) {
  games_ = {game("a", {region("a1", "127.0.0.1", 1, "tcp")}), game("b", {region("b1", "127.0.0.2", 1, "tcp")})};
  StabEngine engine(probes(), steamUnreachable_);
  // Both threads are released together and joined at the end of each round, so a round begins
  // after both starts have returned. Repeating it gives the race twenty chances.
  for (int round = 0; round < 20; ++round) {
    StartLine go(2);
    std::jthread first([&] {
      go.arriveAndWait();
      engine.start("a", 600, {});
    });
    std::jthread second([&] {
      go.arriveAndWait();
      engine.start("b", 600, {});
    });
  }
  std::this_thread::sleep_for(1200ms);  // the cancelled tests end
  const auto a = net_.tcpCount("127.0.0.1");
  const auto b = net_.tcpCount("127.0.0.2");
  std::this_thread::sleep_for(1200ms);
  // TCP probes come every 500 ms, so a live test must add to its count within 1.2 s. A sum of 0
  // would mean that the winner was cancelled too, 2 that the loser is still probing.
  EXPECT_EQ((net_.tcpCount("127.0.0.1") > a) + (net_.tcpCount("127.0.0.2") > b), 1);
}

TEST_F(StabEngineTest, DestroyedWhileRunning) {
  // One region is probing and the other stuck in its lookup, so the destructor has to end both
  // kinds of work.
  games_ = {game("g", {region("r1", "127.0.0.1", 0, "icmp"), region("r2", "block", 1, "tcp")})};
  auto engine = std::make_unique<StabEngine>(probes(), steamUnreachable_);
  engine->start("g", 600, {});
  std::this_thread::sleep_for(300ms);
  engine.reset();  // cancels and joins every task
  SUCCEED();
}

TEST_F(StabEngineTest, DemoModeProbesNothingReal) {
  std::vector<Region> relays = {region("fra", "10.0.0.2", 0, "icmp"), region("vie", "10.0.0.3", 0, "icmp")};
  Game valve = game("valve", {});
  valve.SteamApp = 730;
  // "bad..name" is unknown to the resolver, so a real lookup would make these regions fail.
  games_ = {valve, game("own", {region("far", "bad..name", 443, "auto"), region("dc", "bad..name", 443, "tcp")})};
  std::atomic<int> demoCalls{0};
  // The demo probes are laid over the recording ones, so any probe that slipped through to the
  // network would show up in net_ at the end.
  const LabProbes with = demoLabProbes(DemoPings{.stabPing =
                                                     [&](const Region&) {
                                                       ++demoCalls;
                                                       return PingResult{42, {}};
                                                     }},
                                       probes());
  StabEngine engine(with, [&](int, std::stop_token) { return RegionList{relays, "", ""}; });
  // The codes narrow a fetched relay list just as they narrow a game's own regions.
  engine.start("valve", 1, {"vie"});
  json state = waitUntilEnded(engine, "valve");
  ASSERT_EQ(state["runs"]["valve"]["servers"].size(), 1u);
  const json vie = serverOf(state, "valve", "vie");
  EXPECT_EQ(vie["ip"], "203.0.113.7");
  EXPECT_EQ(vie["via"], "ICMP");
  EXPECT_EQ(vie["avg"], 42);

  engine.start("own", 1, {});
  state = waitUntilEnded(engine, "own");
  const json distant = serverOf(state, "own", "far");
  EXPECT_EQ(distant["via"], "ICMP");  // the probe that answers, never the region's "auto"
  EXPECT_EQ(distant["ip"], "203.0.113.7");
  EXPECT_GE(distant["sent"], 3);  // every 250 ms
  EXPECT_EQ(serverOf(state, "own", "dc")["via"], "TCP");
  EXPECT_LE(serverOf(state, "own", "dc")["sent"], 2);  // every 500 ms
  std::lock_guard lock(net_.m);
  // The address logs must be empty even for the tries that choose the method.
  EXPECT_TRUE(net_.tcpCalls.empty());
  EXPECT_TRUE(net_.icmpCalls.empty());
  EXPECT_GT(demoCalls, 0);
}

TEST_F(StabEngineTest, RelayListFailureEndsAtOnceWithItsText) {
  Game valve = game("valve", {});
  valve.SteamApp = 730;
  games_ = {valve};
  StabEngine engine(probes(), steamUnreachable_);
  engine.start("valve", 60, {});
  json state;
  // Polls the running flag, since elapsed stays at 0 and waitUntilEnded would run into its limit.
  for (int i = 0; i < 1000; ++i) {
    state = stateOf(engine);
    if (state["runs"]["valve"]["running"] == false) break;
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(state["runs"]["valve"]["error"], "steam-unreachable");
  EXPECT_TRUE(state["runs"]["valve"]["servers"].is_null());
  EXPECT_EQ(state["runs"]["valve"]["duration"], 60);
  EXPECT_EQ(state["runs"]["valve"]["elapsed"], 0);
}

TEST_F(StabEngineTest, StartRouteClampsSecondsAndStopsTheOtherLabsFirst) {
  games_ = {game("g", {region("r1", "127.0.0.1", 1, "tcp"), region("r2", "127.0.0.2", 1, "tcp")})};
  StabEngine engine(probes(), steamUnreachable_);
  std::vector<std::string> calls;
  LabStops stops;
  // The stability test's own stop is registered as well, to show that its start route leaves it
  // out and stops the other three in this order.
  stops.add(Lab::stab, [&] { calls.push_back("stab"); });
  stops.add(Lab::game, [&] { calls.push_back("game"); });
  stops.add(Lab::route, [&] { calls.push_back("route"); });
  stops.add(Lab::pre, [&] { calls.push_back("pre"); });
  Router router;
  registerStabRoutes(router, engine, stops);
  httplib::Request request;
  httplib::Response response;

  // Whole seconds from 30 to 900 are taken as they are. Anything else gives 180, not the nearer
  // limit: 29, 901, a string, a fraction or no value at all. Keys match whatever their case.
  const std::pair<const char*, int> cases[] = {
      {R"({"game":"g","secs":29})", 180},  {R"({"game":"g","secs":30})", 30},   {R"({"game":"g","secs":900})", 900},
      {R"({"game":"g","secs":901})", 180}, {R"({"game":"g","secs":0})", 180},   {R"({"game":"g"})", 180},
      {R"({"GAME":"g","Secs":60})", 60},   {R"({"game":"g","secs":"60"})", 180}, {R"({"game":"g","secs":-40})", 180},
      {R"({"game":"g","secs":60.5})", 180},
  };
  for (const auto& [body, secs] : cases) {
    SCOPED_TRACE(body);
    calls.clear();
    request.body = body;
    (*router.match("/api/st/start"))(request, response);
    EXPECT_EQ(response.body, "\"ok\"\n");
    EXPECT_EQ(calls, (std::vector<std::string>{"game", "route", "pre"}));
    // Read straight after the handler returns, so the new run must already be in the state by
    // then.
    EXPECT_EQ(stateOf(engine)["runs"]["g"]["duration"], secs);
  }

  calls.clear();
  // A body that cannot be parsed names no game, yet the other labs are stopped and the answer is
  // still "ok".
  request.body = "not json";
  (*router.match("/api/st/start"))(request, response);
  EXPECT_EQ(response.body, "\"ok\"\n");
  EXPECT_EQ(calls, (std::vector<std::string>{"game", "route", "pre"}));
  EXPECT_EQ(stateOf(engine)["cur"], "g");

  (*router.match("/api/st/stop"))(request, response);
  EXPECT_EQ(response.body, "\"ok\"\n");
  waitUntilEnded(engine, "g", 5s);
  (*router.match("/api/st/state"))(request, response);
  EXPECT_EQ(response.get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(json::parse(response.body)["runs"]["g"]["running"], false);
}

// A test that ends, one that fails and one that is stopped each hand their
// final state to the hook, once.
TEST_F(StabEngineTest, EveryTestReportsItsEndOnceWithItsFinalState) {
  Game valve = game("valve", {});
  valve.SteamApp = 730;
  games_ = {game("g", {region("r", "127.0.0.1", 1, "tcp")}), valve};
  // Declared before the engine, because the hook uses it from the engine's threads until those are
  // joined.
  EndedRuns<StabRun> ended;
  StabEngine engine(probes(), steamUnreachable_);
  engine.onRunEnded([&](const StabRun& run) { ended.add(run); });

  engine.start("g", 1, {});
  const json finished = waitUntilEnded(engine, "g")["runs"]["g"];
  engine.start("valve", 60, {});  // fails at once: its elapsed stays 0
  // The next start would cancel this test if it were still running. Waiting for its report also
  // fixes the order of the records: finished, failed, stopped.
  ended.waitFor(2);
  engine.start("g", 600, {});
  engine.stop();
  const json stopped = waitUntilEnded(engine, "g")["runs"]["g"];

  const auto records = ended.waitFor(3);
  ASSERT_EQ(records.size(), 3u);
  // The first and third records are compared with the polled states; the failed run between them
  // has no servers and is checked on its own.
  for (const auto& [record, state] : {std::pair{records[0], finished}, std::pair{records[2], stopped}}) {
    EXPECT_EQ(record.Game, "g");
    EXPECT_FALSE(record.Running);
    EXPECT_EQ(record.Elapsed, state["elapsed"]);
    EXPECT_EQ(record.Stopped, state.value("stopped", false));
    ASSERT_EQ(record.Servers.size(), 1u);
    EXPECT_EQ(asJson(*record.Servers[0]), state["servers"][0]);
  }
  EXPECT_TRUE(records[2].Stopped);
  EXPECT_EQ(records[1].Game, "valve");
  EXPECT_EQ(records[1].Error, "steam-unreachable");
  EXPECT_EQ(records[1].Elapsed, 0);
  // Gives a second report time to arrive before the count is checked again.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ended.size(), 3u) << "a test reported its end twice";
}

}  // namespace
