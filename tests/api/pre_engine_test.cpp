// The pre-check engine against loopback beacons and ports, with scripted
// name answers and ICMP.
#include "lab/network_probes.h"
#include "lab/pre_engine.h"
#include "lab/pre_routes.h"
#include "net/tcp_ping.h"
#include "support/ended_runs.h"
#include "support/fake_http_server.h"
#include "support/loopback_ports.h"
#include "support/scripted_resolver.h"
#include "support/udp_echo.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Runs the pre-check engine end to end: real TCP connects and UDP datagrams go to loopback
// sockets, while name lookups and ICMP pings are scripted. Each test fills games_ and resolver_,
// starts a run for one game id, polls the engine's JSON state until that id stops running, and
// checks counts and verdicts per server. The fixture's probes and region source read its members
// through this, so those must be set before the start that uses them. Several tests reuse one
// engine, since its state holds one entry per game.
Region cloudRegion(const std::string& code, int port) {
  return Region{code, code, "City", "ZZ", 0, 0, "ec2." + code + ".test", port, "tcp", "dc"};
}

Game game(const std::string& id, std::vector<Region> regions) {
  Game out;
  out.ID = id;
  out.Name = id;
  out.Regions = std::move(regions);
  return out;
}

json stateOf(PreEngine& engine) { return json::parse(engine.state().text()); }

// Polls every 10 ms for at least 20 seconds before failing the test. It returns the first ended
// state it sees for the id, so it relies on start having replaced an earlier run of the same game
// before returning; otherwise that old result would be taken for the new one.
json waitForEnd(PreEngine& engine, const std::string& id) {
  for (int i = 0; i < 2000; ++i) {
    const json state = stateOf(engine);
    if (state.contains(id) && state[id]["running"] == false) return state[id];
    std::this_thread::sleep_for(10ms);
  }
  ADD_FAILURE() << "pre-check of " << id << " did not end";
  return stateOf(engine)[id];
}

// Finds a server by code, so tests do not depend on the order of the list. A null list iterates as
// empty and ends in the same recorded failure.
json serverOf(const json& run, const std::string& code) {
  for (const json& server : run["servers"]) {
    if (server["code"] == code) return server;
  }
  ADD_FAILURE() << "no server " << code;
  return json::object();
}

class PreEngineTest : public ::testing::Test {
 protected:
  // TCP goes out for real, but each ICMP ping succeeds with a time of 5 and is only noted in
  // icmpCalls_. Support for ICMP is read from the atomic at each call, so a test can switch it off
  // between runs of the same engine.
  LabProbes probes() {
    NetworkProbes with;
    with.tcpPing = [](const std::string& ip, int port, std::chrono::nanoseconds timeout) {
      return tcpPing(ip, port, timeout);
    };
    with.icmpPing = [this](const std::string& ip, std::chrono::nanoseconds) {
      std::lock_guard lock(icmpMutex_);
      icmpCalls_.push_back(ip);
      return PingResult{5, {}};
    };
    with.icmpSupported = [this] { return icmpAvailable_.load(); };
    with.resolver = &resolver_;
    LabProbes set = networkProbes(with);
    set.games = [this] { return games_; };
    set.unixSeconds = [] { return int64_t{0}; };
    return set;
  }
  static Endpoints beaconNames() {
    Endpoints endpoints;
    endpoints.beaconPrefix = "beacon";
    endpoints.beaconDomain = "test";
    return endpoints;
  }
  // The id "steamless" stands for a game whose region list cannot be fetched; other games get the
  // regions set in games_.
  const RegionListSource regionList_ = [](const Game& game, std::stop_token) {
    if (game.ID == "steamless") return RegionList{{}, "", "steam-unreachable"};
    return RegionList{game.Regions, "", ""};
  };

  std::vector<Game> games_;
  ScriptedResolver resolver_;
  std::atomic<bool> icmpAvailable_{true};
  std::mutex icmpMutex_;
  std::vector<std::string> icmpCalls_;
};

TEST_F(PreEngineTest, BeaconsThatAnswerStaySilentRefuseAnswerLateOrSendStrays) {
  // Port 0 lets the system choose a free port. The other beacons bind that same port on their own
  // loopback addresses, because the engine is given a single beacon port for all regions.
  UdpEcho answering("127.0.0.2", 0, UdpEcho::Mode::answer);
  const int port = answering.port();
  UdpEcho silent("127.0.0.3", port, UdpEcho::Mode::silent);
  UdpEcho late("127.0.0.4", port, UdpEcho::Mode::answer, 1300ms);
  UdpEcho stray("127.0.0.5", port, UdpEcho::Mode::answerTwice, 50ms);
  OpenPort base;
  const std::map<std::string, std::string> beacons = {
      {"answer", "127.0.0.2"}, {"silent", "127.0.0.3"}, {"late", "127.0.0.4"},
      {"stray", "127.0.0.5"},  {"closed", "127.0.0.6"}, {"v6only", "::1"},
  };
  std::vector<Region> regions;
  for (const auto& [code, ip] : beacons) regions.push_back(cloudRegion(code, base.port()));
  regions.push_back(cloudRegion("nobeacon", base.port()));
  games_ = {game("loop", regions)};
  Endpoints endpoints = beaconNames();
  endpoints.beaconPort = port;
  // Every region's own host leads to the one open TCP port. With the base path healthy everywhere,
  // the verdicts can differ only through UDP.
  for (const Region& region : regions) resolver_.answers[region.Host] = {"127.0.0.1"};
  for (const auto& [code, ip] : beacons) resolver_.answers[beaconHost(endpoints, code)] = {ip};
  EXPECT_EQ(beaconHost(endpoints, "eu-west-1"), "beacon.eu-west-1.test");

  PreEngine engine(probes(), regionList_, endpoints);
  // An empty selection means all regions. Three seconds at one probe per 500 ms give about 6 base
  // probes, and at one datagram per 400 ms about 7 or 8 datagrams; the bounds below leave room for
  // scheduling.
  engine.start("loop", 3, {});
  const json run = waitForEnd(engine, "loop");
  EXPECT_EQ(run["elapsed"], 3);
  ASSERT_EQ(run["servers"].size(), regions.size());
  for (const json& server : run["servers"]) {
    SCOPED_TRACE(server["code"].get<std::string>());
    EXPECT_EQ(server["state"], "done");
    EXPECT_EQ(server["baseVia"], "TCP");
    EXPECT_GE(server["base"]["sent"], 5);
    EXPECT_LE(server["base"]["sent"], 7);  // one probe per 500 ms
    EXPECT_EQ(server["base"]["recv"], server["base"]["sent"]);
  }

  const json ok = serverOf(run, "answer")["udp"];
  EXPECT_GE(ok["sent"], 6);
  EXPECT_LE(ok["sent"], 8);  // one datagram per 400 ms
  EXPECT_EQ(ok["recv"], ok["sent"]);
  // Datagrams are numbered from 1, so when 7 have arrived the last one must end in 7. A lost or
  // repeated number would break the match.
  EXPECT_EQ(answering.lastPayload(), "OSPRELL-LINKWEFT " + std::to_string(answering.received()));
  EXPECT_EQ(serverOf(run, "answer")["verdict"], "ready");

  const json quiet = serverOf(run, "silent")["udp"];
  EXPECT_GE(quiet["timeout"], 2);
  EXPECT_EQ(quiet["recv"], 0);
  EXPECT_EQ(quiet["refused"], 0);  // a read that ran its full time is no refusal
  EXPECT_EQ(serverOf(run, "silent")["verdict"], "udp_blocked");

  const json slow = serverOf(run, "late")["udp"];
  // This beacon does reply, but 1300 ms after the datagram, too late for the probe that sent it.
  // That must count as a time-out, not as a refusal.
  EXPECT_GE(slow["timeout"], 1);
  EXPECT_EQ(slow["refused"], 0);

  // The stray datagram waits for the next probe and is drained before it:
  // every echo counted is the real one, 50 ms after sending.
  const json drained = serverOf(run, "stray")["udp"];
  EXPECT_GE(drained["recv"], 4);
  // If a leftover duplicate were taken for the answer to the next probe, it would be read almost
  // at once and pull the average far below the 50 ms delay.
  EXPECT_GE(drained["avg"], 45);

  const json refused = serverOf(run, "closed")["udp"];
  EXPECT_GE(refused["refused"], 3);
  EXPECT_EQ(refused["refused"], refused["sent"]);
  EXPECT_EQ(serverOf(run, "closed")["verdict"], "rejected");

  // A beacon whose name gives no IPv4 address is a check that could not run,
  // not a region without UDP.
  for (const char* code : {"nobeacon", "v6only"}) {
    SCOPED_TRACE(code);
    const json server = serverOf(run, code);
    // A false "na" says the check applies to this region; the error then tells why nothing was
    // sent.
    EXPECT_EQ(server["udp"]["na"], false);
    EXPECT_EQ(server["udp"]["error"], "dns");
    EXPECT_EQ(server["udp"]["sent"], 0);
    EXPECT_EQ(server["verdict"], "udp_unknown");
  }
  EXPECT_FALSE(serverOf(run, "answer")["udp"].contains("error"));
  // The key is absent, not false, when a run lasts its full time.
  EXPECT_FALSE(run.contains("stopped"));
}

// Shows that a failed read is classed by how long it took. The beacon never replies, so these
// reads merely time out, yet at 300 ms they are short enough to count as refusals.
TEST_F(PreEngineTest, EarlyReadTimeOutCountsAsRefused) {
  UdpEcho silent("127.0.0.2", 0, UdpEcho::Mode::silent);
  games_ = {game("quick", {cloudRegion("silent", closedPort())})};
  Endpoints endpoints = beaconNames();
  endpoints.beaconPort = silent.port();
  resolver_.answers[beaconHost(endpoints, "silent")] = {"127.0.0.2"};
  PreTiming timing;
  timing.probeTimeout = 300ms;  // reads end well before the quick-failure line
  PreEngine engine(probes(), regionList_, endpoints, timing);
  engine.start("quick", 1, {});
  const json udp = serverOf(waitForEnd(engine, "quick"), "silent")["udp"];
  // One second holds sends at about 0, 400 and 800 ms; two are required in case the last does not
  // finish in time.
  EXPECT_GE(udp["refused"], 2);
  EXPECT_EQ(udp["timeout"], 0);
}

TEST_F(PreEngineTest, BasePathMethodAndTarget) {
  OpenPort open;
  auto direct = [](const std::string& code, const std::string& host, int port, const std::string& method) {
    return Region{code, code, "City", "ZZ", 0, 0, host, port, method, "direct"};
  };
  // The cases cover each way to choose the base probe: a fixed method, "auto", a relay with port 0
  // that TCP cannot dial, a refusing port, a name that resolves and one that does not.
  games_ = {game("mix", {direct("tcp", "127.0.0.1", open.port(), "tcp"),
                         direct("auto", "127.0.0.1", open.port(), "auto"),
                         direct("relay", "127.0.0.9", 0, "icmp"),
                         direct("refused", "127.0.0.1", closedPort(), "tcp"),
                         direct("named", "host.test", open.port(), "tcp"),
                         direct("nowhere", "nowhere.test", open.port(), "tcp")})};
  // The IPv6 address comes first on purpose: the engine has to pass over it and use the IPv4
  // address wrapped in the second entry.
  resolver_.answers["host.test"] = {"::1", "::ffff:127.0.0.1"};
  PreEngine engine(probes(), regionList_, beaconNames());

  struct Expect {
    const char* code;
    const char* viaWithIcmp;
    const char* viaWithoutIcmp;
  };
  // An empty string means no base probe ran. "auto" prefers ICMP and moves to TCP without it,
  // while "relay" has nothing to move to.
  const Expect expected[] = {
      {"tcp", "TCP", "TCP"},       {"auto", "ICMP", "TCP"},       {"relay", "ICMP", ""},
      {"refused", "TCP", "TCP"},   {"named", "TCP", "TCP"},       {"nowhere", "", ""},
  };
  for (bool icmp : {true, false}) {
    icmpAvailable_ = icmp;
    engine.start("mix", 1, {});
    const json run = waitForEnd(engine, "mix");
    for (const Expect& e : expected) {
      SCOPED_TRACE(std::string(e.code) + (icmp ? " with ICMP" : " without ICMP"));
      const json server = serverOf(run, e.code);
      EXPECT_EQ(server["baseVia"], icmp ? e.viaWithIcmp : e.viaWithoutIcmp);
      EXPECT_EQ(server["udp"]["na"], true);  // a game's own servers have no beacon
    }
    // A one-second run fits two probes, at 0 and 500 ms.
    EXPECT_EQ(serverOf(run, "refused")["base"]["refused"], 2);
    EXPECT_EQ(serverOf(run, "named")["base"]["recv"], 2);  // the mapped IPv4 address was dialled
    EXPECT_EQ(serverOf(run, "nowhere")["base"]["sent"], 0);
    EXPECT_EQ(serverOf(run, "nowhere")["verdict"], "unreachable");
    // A relay that only ICMP reaches is not measured, and not called dead, without ICMP.
    const json relay = serverOf(run, "relay");
    EXPECT_EQ(relay["verdict"], icmp ? "ok_noudp" : "no_icmp");
    // The error key is left out when there is none, hence the default.
    EXPECT_EQ(relay["base"].value("error", ""), icmp ? "" : "no-icmp");
  }
  std::lock_guard lock(icmpMutex_);
  // Both pings belong to the run with ICMP; the second run must not have added one.
  EXPECT_EQ(std::count(icmpCalls_.begin(), icmpCalls_.end(), "127.0.0.9"), 2);
}

TEST_F(PreEngineTest, RunsSecondsSelectionStopAndReplacement) {
  PreEngine engine(probes(), regionList_, beaconNames());
  EXPECT_EQ(engine.state().text(), "{}");

  // Beacons without a name and bases that refuse: only the base loops run.
  Region a = cloudRegion("a", closedPort());
  Region b = cloudRegion("b", closedPort());
  resolver_.answers[a.Host] = {"127.0.0.1"};
  resolver_.answers[b.Host] = {"127.0.0.1"};
  games_ = {game("empty", {}), game("steamless", {}), game("two", {a, b})};
  struct SecsCase {
    const char* body;
    int64_t secs;
  };
  // Accepted lengths run from 10 to 120 seconds, both ends included: 10 and 120 are kept, while 9,
  // 121, 0 and -4 become 25. A missing value or a string also gives 25, and keys match in any
  // letter case.
  const SecsCase secsCases[] = {
      {R"({"game":"empty","secs":9})", 25},   {R"({"game":"empty","secs":121})", 25},
      {R"({"game":"empty","secs":0})", 25},   {R"({"game":"empty","secs":-4})", 25},
      {R"({"game":"empty"})", 25},            {R"({"GAME":"empty","Secs":10})", 10},
      {R"({"game":"empty","secs":120})", 120}, {R"({"game":"empty","secs":"30"})", 25},
  };
  for (const SecsCase& c : secsCases) {
    SCOPED_TRACE(c.body);
    startFromBody(engine, c.body);
    const json run = waitForEnd(engine, "empty");
    EXPECT_EQ(run["secs"], c.secs);
    EXPECT_EQ(run["elapsed"], c.secs);  // no regions: ended at once
    EXPECT_EQ(run["servers"], nullptr);
  }

  startFromBody(engine, R"({"game":"nosuchgame"})");
  // An unknown game is ignored and leaves no entry, not even a failed one.
  EXPECT_FALSE(stateOf(engine).contains("nosuchgame"));

  engine.start("steamless", 20, {});
  const json failed = waitForEnd(engine, "steamless");
  EXPECT_EQ(failed["error"], "steam-unreachable");
  EXPECT_EQ(failed["elapsed"], 0);
  EXPECT_EQ(failed["servers"], nullptr);

  // A selection that matches nothing keeps every region; one that matches keeps those.
  engine.start("two", 60, {"zz"});
  // Long enough for the elapsed time to reach a whole second and for base probes at about 0, 500,
  // 1000 and 1500 ms, which the count of at least 3 refusals below needs.
  std::this_thread::sleep_for(1600ms);
  json run = stateOf(engine)["two"];
  EXPECT_EQ(run["running"], true);
  EXPECT_GE(run["elapsed"], 1);
  EXPECT_EQ(run["servers"].size(), 2u);
  // A server has no verdict until its run ends.
  EXPECT_EQ(run["servers"][0]["verdict"], "");
  engine.stop();
  run = waitForEnd(engine, "two");
  // The time it ran, not the time asked for; verdicts from what it gathered.
  EXPECT_EQ(run["stopped"], true);
  EXPECT_GE(run["elapsed"], 1);
  EXPECT_LE(run["elapsed"], 3);
  for (const json& server : run["servers"]) {
    EXPECT_EQ(server["state"], "done");
    EXPECT_EQ(server["udp"]["error"], "dns");
    // The refused base decides the verdict here, although the UDP check could not run either.
    EXPECT_EQ(server["verdict"], "rejected");
    EXPECT_GE(server["base"]["refused"], 3);
  }

  engine.start("two", 1, {"b"});
  run = waitForEnd(engine, "two");
  ASSERT_EQ(run["servers"].size(), 1u);
  EXPECT_EQ(run["servers"][0]["code"], "b");
  const json state = stateOf(engine);
  EXPECT_TRUE(state.contains("empty"));  // other games' runs stay
  EXPECT_TRUE(state.contains("steamless"));
}

// A run that ends, one that fails and one that is stopped each hand their
// final state to the hook, once.
TEST_F(PreEngineTest, EveryRunReportsItsEndOnceWithItsFinalState) {
  Region a = cloudRegion("a", closedPort());
  resolver_.answers[a.Host] = {"127.0.0.1"};
  games_ = {game("one", {a}), game("steamless", {})};
  // Declared before the engine so that it is destroyed after it, because the hook keeps a
  // reference to it.
  EndedRuns<PreRun> ended;
  PreEngine engine(probes(), regionList_, beaconNames());
  engine.onRunEnded([&](const PreRun& run) { ended.add(run); });

  engine.start("one", 1, {});
  // Waiting for each end before the next start fixes the order of the records: finished, failed,
  // stopped.
  const json finished = waitForEnd(engine, "one");
  engine.start("steamless", 20, {});
  waitForEnd(engine, "steamless");
  engine.start("one", 60, {});
  engine.stop();
  const json stopped = waitForEnd(engine, "one");

  // waitForEnd watches only the state, so the hook calls are waited for separately.
  const auto records = ended.waitFor(3);
  ASSERT_EQ(records.size(), 3u);
  for (const auto& [record, state] : {std::pair{records[0], finished}, std::pair{records[2], stopped}}) {
    EXPECT_EQ(record.Game, "one");
    EXPECT_FALSE(record.Running);
    EXPECT_EQ(record.Elapsed, state["elapsed"]);
    EXPECT_EQ(record.Stopped, state.value("stopped", false));
    ASSERT_EQ(record.Servers.size(), 1u);
    EXPECT_EQ(asJson(*record.Servers[0]), state["servers"][0]);
  }
  EXPECT_FALSE(records[0].Stopped);
  EXPECT_TRUE(records[2].Stopped);
  EXPECT_EQ(records[1].Game, "steamless");
  EXPECT_EQ(records[1].Error, "steam-unreachable");
  EXPECT_FALSE(records[1].Running);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ended.size(), 3u) << "a run reported its end twice";
}

}  // namespace
