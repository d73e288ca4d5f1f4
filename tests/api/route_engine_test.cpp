// The route trace engine with scripted paths: the cut at the destination, the
// destination record and its TCP fallback, region sources, names, spacing of
// the probes and rounds, stop and start bodies.
#include "demo/demo_lab_probes.h"
#include "lab/network_probes.h"
#include "lab/route_engine.h"
#include "lab/route_routes.h"
#include "support/ended_runs.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Drives the route trace engine through scripted probes, so no packet leaves the machine. FakePath
// answers hop, echo and TCP probes and records when each ran; ScriptedResolver and FakeNames
// answer forward and reverse lookups. The fixture wires these into the engine, and a test starts a
// trace, polls the JSON state until it ends, then compares the state with the recorded probes. The
// probes run on the engine's threads, so the path and the names each guard their data with a
// mutex. Scripts must be set before the trace starts.
Region region(const std::string& code, const std::string& host, int port = 0, const std::string& name = "") {
  return Region{code, name.empty() ? code : name, "City", "ZZ", 0, 0, host, port, "icmp", "direct"};
}

Game game(const std::string& id, std::vector<Region> regions) {
  Game out;
  out.ID = id;
  out.Name = id;
  out.Regions = std::move(regions);
  return out;
}

struct Probe {
  int ttl = 0;  // 0: the destination probe
  Clock::time_point start;
  Clock::time_point end;
};

// A path scripted per TTL: routers answer at their distance, the destination
// from destTtl on. Every probe is recorded.
struct FakePath {
  std::mutex m;
  int destTtl = 31;                        // above 30: never reached
  std::map<int, std::string> routers;      // TTL -> address; a missing TTL stays silent
  std::string target = "198.51.100.50";
  std::deque<PingResult> echoes;           // the destination's echo answers; none left: a time-out
  bool tcpAnswers = true;
  std::vector<Probe> probes;
  std::vector<std::string> tcpCalls;
  std::chrono::milliseconds probeTime{2};

  // Returns an index and not a pointer, because probes running at the same time can grow the
  // vector and move its elements.
  size_t begin(int ttl) {
    std::lock_guard lock(m);
    probes.push_back({ttl, Clock::now(), {}});
    return probes.size() - 1;
  }
  // Sleeps before taking the lock. Sleeping with it held would run the probes one after another
  // and spoil the timing that the tests measure.
  void end(size_t index) {
    std::this_thread::sleep_for(probeTime);
    std::lock_guard lock(m);
    probes[index].end = Clock::now();
  }

  // Times follow from the TTL so that tests can predict them: a router at TTL 4 answers in 4, and
  // the destination at TTL 12 in 10 + 12 = 22. At or beyond destTtl the destination answers, even
  // if a router is listed there.
  HopResult hop(const std::string&, int ttl) {
    const size_t index = begin(ttl);
    end(index);
    std::lock_guard lock(m);
    if (ttl >= destTtl) return {target, 10.0 + ttl, true, {}};
    const auto router = routers.find(ttl);
    if (router == routers.end()) return {"", 0, false, errTimeout};
    return {router->second, 1.0 * ttl, false, {}};
  }
  // Uses up one scripted answer per call, so the list reads as one entry per round. Once it is
  // empty each further echo times out.
  PingResult echo(const std::string&) {
    const size_t index = begin(0);
    end(index);
    std::lock_guard lock(m);
    if (echoes.empty()) return {0, errTimeout};
    PingResult next = echoes.front();
    echoes.pop_front();
    return next;
  }
  // Recorded under TTL 0 like an echo, since both probe the destination. The answer is a fixed 7.5
  // or a refusal.
  PingResult tcp(const std::string& host, int port) {
    const size_t index = begin(0);
    end(index);
    std::lock_guard lock(m);
    tcpCalls.push_back(host + ":" + std::to_string(port));
    if (!tcpAnswers) return {0, ProbeError::os(111, "connection refused")};
    return {7.5, {}};
  }
  // TTLs probed in each round, from the order of the probes of each TTL.
  std::vector<std::set<int>> roundsProbed() {
    std::lock_guard lock(m);
    std::map<int, int> seen;
    std::vector<std::set<int>> rounds;
    for (const Probe& probe : probes) {
      if (probe.ttl == 0) continue;
      // The first probe of a TTL belongs to round 0, its second to round 1, and so on. This holds
      // because a round probes a TTL at most once and the engine stops probing the far ones for
      // good after the cut. Destination probes are skipped.
      const int round = seen[probe.ttl]++;
      if (rounds.size() <= static_cast<size_t>(round)) rounds.resize(round + 1);
      rounds[round].insert(probe.ttl);
    }
    return rounds;
  }
};

class ScriptedResolver : public Resolver {
 public:
  Resolution lookup(const std::string& host, std::chrono::milliseconds, std::stop_token token) override {
    // This host blocks until the engine asks the lookup to stop, so a test can stop a trace in the
    // middle of a lookup. Without a stop it would never return.
    if (host == "block") {
      while (!token.stop_requested()) std::this_thread::sleep_for(5ms);
      return {{}, "cancelled"};
    }
    const auto found = answers.find(host);
    if (found == answers.end()) return {{}, "no such host"};
    return {found->second, ""};
  }
  std::map<std::string, std::vector<std::string>> answers;
};

// Names from a table, with a trailing dot as DNS gives them; "hold" keeps
// every lookup waiting until released.
struct FakeNames {
  std::mutex m;
  std::condition_variable changed;
  std::map<std::string, std::string> names;
  std::vector<std::string> asked;
  std::vector<std::chrono::milliseconds> limits;
  bool hold = false;

  // Notes the address before waiting, so a test can see that a lookup has begun while it is still
  // held. The condition variable serves both sides: it announces a new request and, later, the
  // release.
  std::vector<std::string> lookup(const std::string& ip, std::chrono::milliseconds limit) {
    std::unique_lock lock(m);
    asked.push_back(ip);
    limits.push_back(limit);
    changed.notify_all();
    changed.wait(lock, [&] { return !hold; });
    const auto found = names.find(ip);
    if (found == names.end()) return {};
    return {found->second};
  }
  void release() {
    std::lock_guard lock(m);
    hold = false;
    changed.notify_all();
  }
};

json stateOf(RouteEngine& engine) { return json::parse(engine.state().text()); }

// Polls for at least 20 seconds before failing. The state is null until a first trace exists, so
// that is checked before reading a field.
json waitUntilEnded(RouteEngine& engine) {
  for (int i = 0; i < 4000; ++i) {
    const json state = stateOf(engine);
    if (!state.is_null() && state["running"] == false) return state;
    std::this_thread::sleep_for(5ms);
  }
  ADD_FAILURE() << "trace did not end";
  return stateOf(engine);
}

class RouteEngineTest : public ::testing::Test {
 protected:
  // Every probe goes to the scripted objects. In demo mode the same set is wrapped by demo probes
  // in which only TTL 1 answers and each ping takes 20; a test can then prove that the scripted
  // ones were left alone.
  LabProbes probes(bool demoMode = false) {
    NetworkProbes with;
    with.tcpPing = [this](const std::string& host, int port, std::chrono::nanoseconds) {
      return path_.tcp(host, port);
    };
    with.icmpPing = [this](const std::string& ip, std::chrono::nanoseconds) { return path_.echo(ip); };
    with.icmpHop = [this](const std::string& ip, int ttl, std::chrono::nanoseconds) { return path_.hop(ip, ttl); };
    with.icmpSupported = [this] { return icmpAvailable_; };
    with.resolver = &resolver_;
    with.reverseLookup = [this](const std::string& ip, std::chrono::milliseconds limit, std::stop_token) {
      return names_.lookup(ip, limit);
    };
    LabProbes set = networkProbes(with);
    set.games = [this] { return games_; };
    if (!demoMode) return set;
    return demoLabProbes(DemoPings{.ping = [](const Region&) { return PingResult{20, {}}; },
                                   .hop =
                                       [](int ttl) {
                                         return ttl == 1 ? HopResult{"192.168.1.1", 2, false, {}}
                                                         : HopResult{"", 0, false, errTimeout};
                                       }},
                         std::move(set));
  }
  // Counts each read, so tests can tell which sources were asked as well as which answer won. An
  // id without a run yields an empty list.
  RouteEngine::RunRegions runRegions() {
    return {
        .game = [this](const std::string& id) {
          ++gameReads_;
          return gameRuns_[id];
        },
        .stab = [this](const std::string& id) {
          ++stabReads_;
          return stabRuns_[id];
        },
    };
  }

  std::vector<Game> games_;
  std::map<std::string, std::vector<Region>> gameRuns_;
  std::map<std::string, std::vector<Region>> stabRuns_;
  std::atomic<int> gameReads_{0};
  std::atomic<int> stabReads_{0};
  FakePath path_;
  ScriptedResolver resolver_;
  FakeNames names_;
  // A plain bool, so tests change it only while no trace is running.
  bool icmpAvailable_ = true;
  // Short pauses keep the tests quick. The first value is the spacing between the probes of a
  // round, the third the pause between rounds and the fourth the limit for one name lookup.
  const RouteTiming quick_{15ms, 300ms, 10ms, 2000ms, 4000ms};
};

TEST_F(RouteEngineTest, NullBeforeTheFirstTraceAndUnknownGameChangesNothing) {
  games_ = {game("g", {region("r", "198.51.100.50")})};
  RouteEngine engine(probes(), runRegions(), quick_);
  EXPECT_EQ(engine.state().text(), "null");
  engine.start("nope", "r", 5);
  EXPECT_EQ(engine.state().text(), "null");
  // The game is looked up first; when it is unknown, neither run source is asked.
  EXPECT_EQ(gameReads_, 0);

  engine.start("g", "zz", 5);
  // An unknown region fails inside start itself, so the state can be read without waiting. The
  // whole text is compared to fix the order of the keys and the null hops.
  EXPECT_EQ(engine.state().text(),
            R"({"game":"g","code":"zz","name":"","target":"","running":false,"round":0,"rounds":5,"reached":false,)"
            R"("error":"unknown-server","hops":null,"final":{"ttl":0,"ip":"","host":"","private":false,"sent":0,)"
            R"("recv":0,"loss":0,"last":0,"avg":0,"best":0,"worst":0,"jitter":0,"dest":false},"via":""})");
  EXPECT_EQ(gameReads_, 1);
  EXPECT_EQ(stabReads_, 1);
  engine.start("nope", "r", 5);  // the failed trace stays the state
  EXPECT_EQ(stateOf(engine)["error"], "unknown-server");
}

TEST_F(RouteEngineTest, RegionSourcesInOrderLastMatchWins) {
  // Regions are sought in the catalogue, then in the game test's run, then in the stability run,
  // and the search ends at the first source with a match. Within one source the last match wins,
  // so "cat" gives "second". The read counts show that later sources were not asked.
  games_ = {game("g", {region("cat", "198.51.100.1", 0, "first"), region("cat", "198.51.100.2", 0, "second")})};
  gameRuns_["g"] = {region("run", "198.51.100.3", 0, "game run"), region("run", "198.51.100.4", 0, "later game run"),
                    region("cat", "198.51.100.9", 0, "not read")};
  stabRuns_["g"] = {region("run", "198.51.100.5", 0, "stab run"), region("stab", "198.51.100.6", 0, "stab")};
  // The destination answers at the first hop, which keeps the traces small.
  path_.destTtl = 1;
  RouteEngine engine(probes(), runRegions(), quick_);
  struct Case {
    const char* code;
    const char* name;
    const char* target;
    int gameReads, stabReads;
  };
  const Case cases[] = {
      {"cat", "second", "198.51.100.2", 0, 0},
      {"run", "later game run", "198.51.100.4", 1, 0},
      {"stab", "stab", "198.51.100.6", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    gameReads_ = 0;
    stabReads_ = 0;
    engine.start("g", c.code, 5);
    const json state = waitUntilEnded(engine);
    EXPECT_EQ(state["name"], c.name);
    EXPECT_EQ(state["target"], c.target);
    EXPECT_FALSE(state.contains("error"));
    EXPECT_EQ(gameReads_, c.gameReads);
    EXPECT_EQ(stabReads_, c.stabReads);
  }
}

TEST_F(RouteEngineTest, SourcesAreReadWithoutTheRouteLock) {
  games_ = {game("g", {})};
  // The source callback needs the engine, but the engine is constructed from the callbacks. The
  // promise hands over the pointer once the engine exists.
  std::promise<RouteEngine*> engineReady;
  auto shared = engineReady.get_future().share();
  auto sources = runRegions();
  bool answered = false;
  std::future<std::string> asked;  // outlives the read, so a fault fails instead of hanging
  sources.game = [&](const std::string&) {
    // A state request while the source is read must not wait for the start.
    asked = std::async(std::launch::async, [&] { return shared.get()->state().text(); });
    answered = asked.wait_for(5s) == std::future_status::ready;
    return std::vector<Region>{region("r", "198.51.100.7")};
  };
  RouteEngine engine(probes(), sources, quick_);
  engineReady.set_value(&engine);
  engine.start("g", "r", 5);
  EXPECT_TRUE(answered);
  engine.stop();
}

TEST_F(RouteEngineTest, CutAtTheDestinationAndItsRecord) {
  path_.destTtl = 12;
  path_.routers = {{1, "192.168.1.1"}, {2, "100.64.0.1"}, {4, "198.51.100.4"}, {5, "198.51.100.5"}};
  // One entry per round: three answers and two time-outs. The first round succeeds, so the engine
  // stays with ICMP although the region has a port.
  path_.echoes = {{20, {}}, {0, errTimeout}, {24, {}}, {22, {}}, {0, errTimeout}};
  names_.names = {{"198.51.100.4", "edge.example."}};
  games_ = {game("g", {region("r", path_.target, 443)})};
  RouteEngine engine(probes(), runRegions(), quick_);
  engine.start("g", "r", 5);
  const json state = waitUntilEnded(engine);

  EXPECT_EQ(state["round"], 5);
  EXPECT_EQ(state["reached"], true);
  EXPECT_EQ(state["via"], "ICMP");
  EXPECT_FALSE(state.contains("error"));
  const json& hops = state["hops"];
  // The 30 probed positions are cut to 12, the first TTL at which the destination answered.
  ASSERT_EQ(hops.size(), 12u);
  for (size_t j = 0; j < hops.size(); ++j) EXPECT_EQ(hops[j]["ttl"], j + 1);
  EXPECT_EQ(hops[0]["ip"], "192.168.1.1");
  EXPECT_EQ(hops[0]["private"], true);
  EXPECT_EQ(hops[0]["loss"], 0);
  EXPECT_EQ(hops[1]["private"], true);
  EXPECT_EQ(hops[2]["ip"], "");
  // A silent router keeps its place in the list with all 5 probes lost, so later hops keep their
  // TTL as position.
  EXPECT_EQ(hops[2]["loss"], 100);
  EXPECT_EQ(hops[2]["sent"], 5);
  // The trailing dot of the DNS answer is removed.
  EXPECT_EQ(hops[3]["host"], "edge.example");
  EXPECT_EQ(hops[3]["avg"], 4);
  EXPECT_EQ(hops[4]["host"], "");  // no name known
  EXPECT_EQ(hops[11]["ip"], path_.target);
  EXPECT_EQ(hops[11]["dest"], true);
  EXPECT_EQ(hops[11]["last"], 22);
  EXPECT_EQ(hops[10]["dest"], false);

  const json& final = state["final"];
  EXPECT_EQ(final["ttl"], 0);
  EXPECT_EQ(final["dest"], true);
  EXPECT_EQ(final["ip"], path_.target);
  EXPECT_EQ(final["private"], false);
  EXPECT_EQ(final["host"], "");
  EXPECT_EQ(final["sent"], 5);  // once an echo came back, failures are losses
  EXPECT_EQ(final["recv"], 3);
  // 2 of 5 echoes lost make 40 percent. The average uses the answers alone: (20 + 24 + 22) / 3 =
  // 22.
  EXPECT_EQ(final["loss"], 40);
  EXPECT_EQ(final["best"], 20);
  EXPECT_EQ(final["worst"], 24);
  EXPECT_EQ(final["avg"], 22);
  // The mean of the changes between successive answers, (4 + 2) / 2 = 3; the time-out between 20
  // and 24 is skipped.
  EXPECT_EQ(final["jitter"], 3);  // |24-20| and |22-24|

  // All 30 positions in the first round, then only up to the destination.
  const auto rounds = path_.roundsProbed();
  ASSERT_EQ(rounds.size(), 5u);
  EXPECT_EQ(rounds[0].size(), 30u);
  for (size_t r = 1; r < rounds.size(); ++r) {
    EXPECT_EQ(rounds[r].size(), 12u) << r;
    EXPECT_EQ(*rounds[r].rbegin(), 12) << r;
  }
  // Only the public hops that answered were named, each within 2 s.
  std::lock_guard lock(names_.m);
  EXPECT_EQ(std::set<std::string>(names_.asked.begin(), names_.asked.end()),
            (std::set<std::string>{"198.51.100.4", "198.51.100.5", path_.target}));
  for (auto limit : names_.limits) EXPECT_EQ(limit, 2000ms);
}

TEST_F(RouteEngineTest, DestinationNeverReachedKeepsThirtyPositions) {
  path_.routers = {{1, "10.0.0.1"}};
  // No echo is scripted, so each one times out. Without a port there is nothing to switch to, and
  // all 5 failures count as losses.
  games_ = {game("g", {region("r", path_.target)})};  // port 0: never TCP
  RouteEngine engine(probes(), runRegions(), quick_);
  engine.start("g", "r", 5);
  const json state = waitUntilEnded(engine);
  EXPECT_EQ(state["reached"], false);
  EXPECT_EQ(state["hops"].size(), 30u);
  EXPECT_EQ(state["hops"][29]["sent"], 5);
  EXPECT_EQ(state["via"], "ICMP");
  EXPECT_EQ(state["final"]["sent"], 5);
  EXPECT_EQ(state["final"]["loss"], 100);
  EXPECT_TRUE(path_.tcpCalls.empty());
  // With no destination found there is no cut, so later rounds still probe all 30 positions.
  for (const auto& round : path_.roundsProbed()) EXPECT_EQ(round.size(), 30u);
}

TEST_F(RouteEngineTest, DestinationFallsBackToTcpAfterThreeFailedRounds) {
  path_.destTtl = 3;
  // The same silent echoes as above, but with a port. The first three failures are held back as a
  // sign that the host ignores ICMP, and the switch to TCP drops them from the record.
  games_ = {game("g", {region("r", path_.target, 443)})};
  RouteEngine engine(probes(), runRegions(), quick_);
  // Six rounds leave three for TCP after the three failed echoes.
  engine.start("g", "r", 6);
  const json state = waitUntilEnded(engine);
  EXPECT_EQ(state["via"], "TCP");
  EXPECT_EQ(state["final"]["sent"], 3);  // rounds 4 to 6 only
  EXPECT_EQ(state["final"]["recv"], 3);
  EXPECT_EQ(state["final"]["avg"], 7.5);
  EXPECT_EQ(state["final"]["loss"], 0);
  EXPECT_EQ(path_.tcpCalls, std::vector<std::string>(3, path_.target + ":443"));
}

TEST_F(RouteEngineTest, TcpFailuresAfterTheSwitchAreLosses) {
  path_.destTtl = 3;
  path_.tcpAnswers = false;
  games_ = {game("g", {region("r", path_.target, 443)})};
  RouteEngine engine(probes(), runRegions(), quick_);
  engine.start("g", "r", 5);
  const json state = waitUntilEnded(engine);
  EXPECT_EQ(state["via"], "TCP");
  // Rounds 4 and 5 use TCP and both are refused. The failed echoes before the switch are still not
  // counted, hence 2 and not 5.
  EXPECT_EQ(state["final"]["sent"], 2);
  EXPECT_EQ(state["final"]["loss"], 100);
}

TEST_F(RouteEngineTest, DestinationAddressAndItsFailures) {
  resolver_.answers = {{"mapped", {"2001:db8::5", "::ffff:198.51.100.60"}}, {"six", {"2001:db8::6"}}, {"empty", {}}};
  games_ = {game("g", {region("mapped", "mapped"), region("six", "six"), region("empty", "empty"),
                       region("bad", "bad..name"), region("block", "block")})};
  path_.destTtl = 1;
  RouteEngine engine(probes(), runRegions(), quick_);
  struct Case {
    const char* code;
    const char* target;
    const char* error;  // "" for none
  };
  // Hops are IPv4 echoes: a destination with only an IPv6 address is an error, not 30 lost hops.
  for (const Case& c : {Case{"mapped", "198.51.100.60", ""}, Case{"six", "", "no-ipv4"},
                        Case{"empty", "", "dns"}, Case{"bad", "", "dns"}}) {
    SCOPED_TRACE(c.code);
    engine.start("g", c.code, 5);
    const json state = waitUntilEnded(engine);
    EXPECT_EQ(state["target"], c.target);
    EXPECT_EQ(state.value("error", ""), c.error);
    if (*c.error) {
      EXPECT_TRUE(state["hops"].is_null());
    }
  }

  // A stop during the lookup is no verdict on the name.
  engine.start("g", "block", 5);
  std::this_thread::sleep_for(50ms);
  engine.stop();
  const json stopped = waitUntilEnded(engine);
  EXPECT_FALSE(stopped.contains("error"));
  EXPECT_EQ(stopped["stopped"], true);
  EXPECT_TRUE(stopped["hops"].is_null());

  icmpAvailable_ = false;
  engine.start("g", "mapped", 5);
  const json noIcmp = waitUntilEnded(engine);
  EXPECT_EQ(noIcmp["error"], "no-icmp");
  EXPECT_EQ(noIcmp["target"], "");
  EXPECT_EQ(noIcmp["round"], 0);
}

TEST_F(RouteEngineTest, ProbesSpreadFifteenMsApartAndRoundsNeverOverlap) {
  path_.destTtl = 31;
  // Longer than the 15 ms spacing, so the probes of a round overlap. An engine that waited for
  // each answer, or did not wait for the last, would show up in the recorded times.
  path_.probeTime = 20ms;
  games_ = {game("g", {region("r", path_.target)})};
  RouteEngine engine(probes(), runRegions(), RouteTiming{15ms, 300ms, 100ms, 2000ms, 4000ms});
  engine.start("g", "r", 3);
  waitUntilEnded(engine);

  std::lock_guard lock(path_.m);
  // Per round: the probes in order of TTL, and the destination's.
  std::map<int, std::vector<Probe>> byTtl;
  for (const Probe& probe : path_.probes) byTtl[probe.ttl].push_back(probe);
  // 30 TTLs and the key 0 for the destination's own probe.
  ASSERT_EQ(byTtl.size(), 31u);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const auto first = byTtl[1][round].start;
    Clock::time_point roundEnd = first;
    for (int ttl = 1; ttl <= 30; ++ttl) {
      // Bounded from the first probe, whose thread may itself start late
      // (by more than 5 ms under Wine on a loaded machine).
      EXPECT_GE(byTtl[ttl][round].start - first, (ttl - 1) * 15ms - 10ms) << ttl;
      roundEnd = std::max(roundEnd, byTtl[ttl][round].end);
    }
    roundEnd = std::max(roundEnd, byTtl[0][round].end);
    // The last round has no successor to compare with.
    if (round == 2) break;
    // The next round starts after every probe of this one, and the pause.
    for (const auto& [ttl, probes] : byTtl) EXPECT_GE(probes[round + 1].start - roundEnd, 100ms) << ttl;
  }
}

TEST_F(RouteEngineTest, StopDuringARoundThenNamesThenEnded) {
  path_.destTtl = 4;
  path_.routers = {{1, "198.51.100.1"}, {2, "198.51.100.2"}, {3, "198.51.100.3"}};
  path_.probeTime = 30ms;
  names_.hold = true;
  games_ = {game("g", {region("r", path_.target)})};
  RouteEngine engine(probes(), runRegions(), RouteTiming{15ms, 300ms, 200ms, 2000ms, 4000ms});
  engine.start("g", "r", 30);
  for (int i = 0; i < 2000 && stateOf(engine)["round"] != 3; ++i) std::this_thread::sleep_for(2ms);
  engine.stop();
  {
    std::unique_lock lock(names_.m);
    ASSERT_TRUE(names_.changed.wait_for(lock, 10s, [&] { return names_.asked.size() == 4; }));
  }
  json state = stateOf(engine);
  EXPECT_EQ(state["running"], true);  // while the names are looked up
  EXPECT_EQ(state["round"], 3);
  names_.release();
  state = waitUntilEnded(engine);
  EXPECT_EQ(state["round"], 3);
  EXPECT_EQ(state["stopped"], true);
  EXPECT_FALSE(state.contains("error"));
  EXPECT_EQ(state["hops"].size(), 4u);
  EXPECT_EQ(state["hops"][0]["sent"], 3);
}

TEST_F(RouteEngineTest, NewTraceReplacesTheRunning) {
  path_.destTtl = 2;
  games_ = {game("g", {region("a", "198.51.100.50"), region("b", "198.51.100.51")})};
  RouteEngine engine(probes(), runRegions(), quick_);
  // Far more rounds than can finish in the 50 ms below, so the second start meets a trace that is
  // still running.
  engine.start("g", "a", 200);
  std::this_thread::sleep_for(50ms);
  engine.start("g", "b", 5);
  const json state = waitUntilEnded(engine);
  EXPECT_EQ(state["code"], "b");
  // Nothing of the first trace may leak into the new state, and its rounds start again from zero.
  EXPECT_EQ(state["round"], 5);
  EXPECT_EQ(state["target"], "198.51.100.51");
}

TEST_F(RouteEngineTest, DemoModeProbesNothingReal) {
  // The host is not in the resolver's table, so a real lookup would end the trace with an error.
  games_ = {game("g", {region("r", "not resolved", 443)})};
  RouteEngine engine(probes(true), runRegions(), quick_);
  icmpAvailable_ = false;  // not asked in demo mode
  engine.start("g", "r", 5);
  const json state = waitUntilEnded(engine);
  EXPECT_FALSE(state.contains("error"));
  EXPECT_EQ(state["target"], "203.0.113.7");
  EXPECT_EQ(state["reached"], false);
  // No demo hop reports the destination, so the list is never cut.
  EXPECT_EQ(state["hops"].size(), 30u);
  EXPECT_EQ(state["hops"][0]["ip"], "192.168.1.1");
  EXPECT_EQ(state["final"]["avg"], 20);  // the demo ping as it came, as the server test reads it
  EXPECT_EQ(state["final"]["ip"], "203.0.113.7");
  std::lock_guard lock(path_.m);
  // Neither the scripted path nor the name lookups may have been touched.
  EXPECT_TRUE(path_.probes.empty());
  EXPECT_TRUE(names_.asked.empty());
}

TEST_F(RouteEngineTest, StartBodies) {
  // The code "x" exists in no source, so each start fails at once and starts no probes. The failed
  // state still reports the rounds that were read from the body.
  games_ = {game("g", {})};
  RouteEngine engine(probes(), runRegions(), quick_);
  struct Case {
    const char* body;
    int rounds;
  };
  // Accepted round counts run from 5 to 200, both ends included: 5 and 200 are kept, while 4, 201
  // and 0 become 30. A missing value or a string also gives 30, and keys match in any letter case.
  const Case cases[] = {
      {R"({"game":"g","code":"x","rounds":4})", 30},   {R"({"game":"g","code":"x","rounds":201})", 30},
      {R"({"game":"g","code":"x","rounds":0})", 30},   {R"({"game":"g","code":"x"})", 30},
      {R"({"game":"g","code":"x","rounds":5})", 5},    {R"({"GAME":"g","Code":"x","ROUNDS":200})", 200},
      {R"({"game":"g","code":"x","rounds":"9"})", 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    startFromBody(engine, c.body);
    const json state = stateOf(engine);
    EXPECT_EQ(state["rounds"], c.rounds);
    EXPECT_EQ(state["code"], "x");
  }
}

// A trace that ends, one that fails at its start, one that fails on its
// name and one that is stopped each hand their final state to the hook, once.
TEST_F(RouteEngineTest, EveryTraceReportsItsEndOnceWithItsFinalState) {
  games_ = {game("g", {region("r", "198.51.100.7"), region("named", "nowhere.test")})};
  path_.destTtl = 3;
  EndedRuns<RouteRun> ended;
  RouteEngine engine(probes(), runRegions(), quick_);
  engine.onRunEnded([&](const RouteRun& run) { ended.add(run); });

  engine.start("g", "r", 5);
  const json finished = waitUntilEnded(engine);
  engine.start("g", "zz", 5);
  const json unknown = stateOf(engine);
  engine.start("g", "named", 5);
  const json unresolved = waitUntilEnded(engine);
  engine.start("g", "r", 200);
  engine.stop();
  const json stopped = waitUntilEnded(engine);

  const auto records = ended.waitFor(4);
  ASSERT_EQ(records.size(), 4u);
  const json states[] = {finished, unknown, unresolved, stopped};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(asJson(records[i]), states[i]);
  }
  EXPECT_EQ(records[1].Error, "unknown-server");
  EXPECT_EQ(records[2].Error, "dns");
  // Only the trace cut short says it was stopped; a failed one is not.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(states[i].contains("stopped"), i == 3) << i;
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ended.size(), 4u) << "a trace reported its end twice";
}

}  // namespace
