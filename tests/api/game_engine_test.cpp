// The game test engine with fake games: loopback ports, scripted ICMP and
// resolver answers, a loopback stand-in for Steam, and demo mode.
#include "base/clock.h"
#include "catalog/relay_regions.h"
#include "demo/demo_lab_probes.h"
#include "demo/demo_probes.h"
#include "demo/demo_tables.h"
#include "lab/game_engine.h"
#include "lab/game_routes.h"
#include "lab/network_probes.h"
#include "net/http_client.h"
#include "net/tcp_ping.h"
#include "support/ended_runs.h"
#include "support/fake_http_server.h"
#include "support/loopback_ports.h"
#include "support/scripted_resolver.h"
#include "support/start_line.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The code is used for the second field too, and the default method is plain TCP, so a test names
// only what it is about.
Region region(const std::string& code, const std::string& host, int port, const std::string& method = "tcp") {
  return Region{code, code, "City", "ZZ", 0, 0, host, port, method, "dc"};
}

// A game with its own regions leaves steamApp at 0. The Steam tests pass an app number and no
// regions, and the list then comes from the engine's ValveSource.
Game game(const std::string& id, std::vector<Region> regions, int steamApp = 0) {
  Game out;
  out.ID = id;
  out.Name = id;
  out.Thr = {40, 70, 100};
  out.SteamApp = steamApp;
  out.Regions = std::move(regions);
  return out;
}

// Probes that answer from a script and record what was asked of them.
struct FakeNet {
  // Guards the call records, the counters and the ICMP script, which the engine's probe threads
  // reach at the same time. tcpDelay, realTcp and icmpAvailable are read without it, so a test
  // sets them before the start they are meant for.
  std::mutex m;
  std::map<std::string, std::deque<PingResult>> icmpScript;  // by address; an empty script times out
  std::vector<std::string> icmpCalls;
  std::vector<std::string> tcpCalls;  // "address:port"
  std::chrono::milliseconds tcpDelay{0};
  bool realTcp = false;
  int live = 0;
  int maxLive = 0;
  std::map<int, SteadyClock::time_point> firstTcp;  // by port
  std::map<int, SteadyClock::time_point> lastTcpEnd;
  bool icmpAvailable = true;

  // The lock is held for the bookkeeping before and after the probe but not during the delay. Held
  // throughout, it would let one probe run at a time and maxLive could never pass 1. Without
  // realTcp the answer is a fixed 5, which is why scripted runs show samples of 5.
  PingResult tcp(const std::string& host, int port, std::chrono::nanoseconds timeout) {
    {
      std::lock_guard lock(m);
      tcpCalls.push_back(host + ":" + std::to_string(port));
      // try_emplace leaves an existing entry alone, so the time stays that of the port's first
      // probe, while lastTcpEnd is overwritten by each later one.
      firstTcp.try_emplace(port, SteadyClock::now());
      maxLive = std::max(maxLive, ++live);
    }
    PingResult result{5, {}};
    if (realTcp) result = tcpPing(host, port, timeout);
    std::this_thread::sleep_for(tcpDelay);
    std::lock_guard lock(m);
    --live;
    lastTcpEnd[port] = SteadyClock::now();
    return result;
  }

  PingResult icmp(const std::string& ip, std::chrono::nanoseconds) {
    std::lock_guard lock(m);
    icmpCalls.push_back(ip);
    // Looking up an address without a script creates an empty one, so unscripted addresses time
    // out as well. Answers are used up: a second run goes on where the first left the script.
    auto& script = icmpScript[ip];
    if (script.empty()) return {0, errTimeout};
    PingResult next = script.front();
    script.pop_front();
    return next;
  }
};

json stateOf(GameEngine& engine) { return json::parse(engine.state().text()); }

// The state once the game's run has ended.
json waitForRun(GameEngine& engine, const std::string& id) {
  // Gives up after 3000 pauses of 5 ms, at least 15 seconds. The contains check comes first
  // because reading a missing key of a const json object is not allowed.
  for (int i = 0; i < 3000; ++i) {
    const json state = stateOf(engine);
    if (state["runs"].contains(id) && state["runs"][id]["done"] == true) return state;
    std::this_thread::sleep_for(5ms);
  }
  ADD_FAILURE() << "run of " << id << " did not end";
  return stateOf(engine);
}

// Waits for the test and not for a run. After stop() the engine reads as not running at once,
// while a run may still be winding down, so tests that need its final figures call waitForRun
// first.
json waitUntilIdle(GameEngine& engine) {
  for (int i = 0; i < 3000; ++i) {
    const json state = stateOf(engine);
    if (state["running"] == false) return state;
    std::this_thread::sleep_for(5ms);
  }
  ADD_FAILURE() << "test did not end";
  return stateOf(engine);
}

// The server with this code in the run's list.
json serverOf(const json& state, const std::string& id, const std::string& code) {
  // The first match wins, so of two regions that share a code only the earlier can be found this
  // way.
  for (const json& server : state["runs"][id]["servers"]) {
    if (server["code"] == code) return server;
  }
  ADD_FAILURE() << "no server " << code;
  return json::object();
}

class GameEngineTest : public ::testing::Test {
 protected:
  // The functions hold the fixture and look at net_ on every call, so a script or delay changed
  // after the engine was built still takes effect.
  NetworkProbes network() {
    NetworkProbes with;
    with.tcpPing = [this](const std::string& host, int port, std::chrono::nanoseconds timeout) {
      return net_.tcp(host, port, timeout);
    };
    with.icmpPing = [this](const std::string& ip, std::chrono::nanoseconds timeout) { return net_.icmp(ip, timeout); };
    with.icmpSupported = [this] { return net_.icmpAvailable; };
    with.resolver = &resolver_;
    return with;
  }
  LabProbes probes(bool demoMode = false) { return probesOver(network(), demoMode); }
  // Takes the network probes as an argument so that a test can swap one part, such as the
  // resolver, and keep the rest. In demo mode the same probes are wrapped, which lets a test see
  // whether any call still gets through to them.
  LabProbes probesOver(NetworkProbes network, bool demoMode = false) {
    LabProbes with = networkProbes(std::move(network));
    with.games = [this] { return games_; };
    if (!demoMode) return with;
    return demoLabProbes(DemoPings{.ping = [this](const Region& region) { return demo_.demoPing(region); }},
                         std::move(with));
  }
  // For engines whose games list their own regions; a Steam game given this source would get an
  // error and no servers.
  const ValveSource steamUnreachable_ = [](int, std::stop_token) {
    return RegionList{{}, "", "steam-unreachable"};
  };

  std::vector<Game> games_;
  // The engine's probes reach these members through the fixture. Each test holds its engine as a
  // local, so the engine is gone before they are.
  FakeNet net_;
  ScriptedResolver resolver_;
  DemoRandom random_;
  // Takes random_ and therefore stands after it. The callback ignores the duration it is given.
  DemoProbes demo_{random_, [](std::chrono::milliseconds) {}};
  const GameTiming quick_{120ms, 10ms, 300ms, 4000ms};
};

TEST_F(GameEngineTest, StateBeforeAnyStart) {
  GameEngine engine(probes(), steamUnreachable_);
  // Compared as text, which pins the order of the keys and that the queue is null, not an empty
  // list, before the first start.
  EXPECT_EQ(engine.state().text(), R"({"running":false,"mode":"","current":"","queue":null,"finished":0,"runs":{}})");
}

TEST_F(GameEngineTest, LoopbackServersOpenRefusedSilentAndUnresolvable) {
  OpenPort open;
  OpenPort open6(true);
  SilentPort silent;
  // The system's resolver replaces the scripted one here, as "localhost" and the malformed
  // "bad..name" are to go through a real lookup.
  SystemResolver system;
  games_ = {game("loop", {region("open", "127.0.0.1", open.port()), region("name", "localhost", open.port()),
                          region("v6", "::1", open6.port()), region("refused", "127.0.0.1", closedPort()),
                          region("silent", "127.0.0.1", silent.port()), region("bad", "bad..name", 443)})};
  // From here FakeNet passes on what tcpPing finds on the loopback ports, and still records the
  // calls.
  net_.realTcp = true;
  auto with = network();
  with.resolver = &system;
  GameEngine engine(probesOver(with), steamUnreachable_, quick_);
  engine.start({"loop"}, 3, "single", {});
  const json state = waitForRun(engine, "loop");
  const json& run = state["runs"]["loop"];
  EXPECT_EQ(run["pings"], 3);
  EXPECT_GT(run["updated"].get<int64_t>(), 0);
  EXPECT_FALSE(run.contains("error"));
  EXPECT_FALSE(run.contains("source"));
  ASSERT_EQ(run["servers"].size(), 6u);

  for (const char* code : {"open", "name", "v6"}) {
    SCOPED_TRACE(code);
    const json server = serverOf(state, "loop", code);
    EXPECT_EQ(server["state"], "done");
    EXPECT_EQ(server["via"], "TCP");
    EXPECT_EQ(server["sent"], 3);
    EXPECT_EQ(server["recv"], 3);
    EXPECT_EQ(server["loss"], 0);
    EXPECT_EQ(server["samples"].size(), 3u);
    EXPECT_NE(server["grade"], "");
  }
  EXPECT_EQ(serverOf(state, "loop", "name")["ip"], "127.0.0.1");
  EXPECT_EQ(serverOf(state, "loop", "v6")["ip"], "::1");

  // A refusal is a lost probe with its own counter: 3 refused out of 3 sent give a loss of 100 and
  // no timeouts, and each lost probe leaves a -1 in the samples.
  const json refused = serverOf(state, "loop", "refused");
  EXPECT_EQ(refused["state"], "fail");
  EXPECT_EQ(refused["refused"], 3);
  EXPECT_EQ(refused["timeouts"], 0);
  EXPECT_EQ(refused["loss"], 100);
  EXPECT_EQ(refused["grade"], "unreachable");
  EXPECT_EQ(refused["samples"], json::parse("[-1,-1,-1]"));

  const json silentServer = serverOf(state, "loop", "silent");
  EXPECT_EQ(silentServer["state"], "fail");
  EXPECT_EQ(silentServer["timeouts"], 3);

  // The lookup failed, so no probe was made. Nothing sent is told apart from everything lost: sent
  // is 0 and the samples are null, not a row of -1.
  const json bad = serverOf(state, "loop", "bad");
  EXPECT_EQ(bad["state"], "fail");
  EXPECT_EQ(bad["grade"], "unreachable");
  EXPECT_EQ(bad["ip"], "");
  EXPECT_EQ(bad["via"], "");
  EXPECT_EQ(bad["sent"], 0);
  EXPECT_TRUE(bad["samples"].is_null());
}

TEST_F(GameEngineTest, AddressChoice) {
  // "mapped" lists an IPv6 address first and an IPv4 one in mapped form second. The IPv4 address
  // is to be chosen, and shown in its plain form; IPv6 is taken when there is nothing else.
  resolver_.answers = {{"mapped", {"::1", "::ffff:127.0.0.1"}}, {"six", {"::1"}}, {"empty", {}}};
  games_ = {game("g", {region("mapped", "mapped", 1), region("six", "six", 2), region("empty", "empty", 3)})};
  GameEngine engine(probes(), steamUnreachable_, quick_);
  engine.start({"g"}, 3, "single", {});
  const json state = waitForRun(engine, "g");
  EXPECT_EQ(serverOf(state, "g", "mapped")["ip"], "127.0.0.1");
  EXPECT_EQ(serverOf(state, "g", "six")["ip"], "::1");
  EXPECT_EQ(serverOf(state, "g", "empty")["state"], "fail");
  EXPECT_EQ(serverOf(state, "g", "empty")["grade"], "unreachable");
  // Two servers with an address times 3 pings; the one without an address is never probed.
  EXPECT_EQ(net_.tcpCalls.size(), 6u);
}

TEST_F(GameEngineTest, RunRegionsOfTheLatestRun) {
  // Two regions share the code "b" on purpose, so the checks tell them apart by port and host.
  games_ = {game("g", {region("b", "127.0.0.1", 1), region("a", "127.0.0.1", 2), region("b", "127.0.0.2", 3)})};
  GameEngine engine(probes(), steamUnreachable_, quick_);
  EXPECT_TRUE(engine.runRegions("g").empty());
  engine.start({"g"}, 3, "single", {"a"});
  waitForRun(engine, "g");
  auto regions = engine.runRegions("g");
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].Port, 2);
  // An empty code list means every region. All three come back in the game's order, the second "b"
  // included, so equal codes are not merged, and the earlier choice of "a" is not carried over.
  engine.start({"g"}, 3, "single", {});
  waitForRun(engine, "g");
  regions = engine.runRegions("g");
  ASSERT_EQ(regions.size(), 3u);
  EXPECT_EQ(regions[2].Host, "127.0.0.2");
  EXPECT_TRUE(engine.runRegions("other").empty());
}

TEST_F(GameEngineTest, AutoFallsBackToTcpAfterTwoFailedIcmpProbes) {
  const PingResult unreach{0, ProbeError::probe({"unreach", "127.0.0.9"})};
  const PingResult answered{20, {}};
  // The first two probes fail, one as unreachable and one by timeout. Different kinds of failure
  // count together towards the fallback.
  net_.icmpScript["127.0.0.1"] = {unreach, {0, errTimeout}};
  // The first probe fails but the second answers, so this server stays on ICMP although half of
  // its 4 probes are lost in the end.
  net_.icmpScript["127.0.0.2"] = {{0, errTimeout}, answered, {0, errTimeout}, answered};
  games_ = {game("g", {region("fallback", "127.0.0.1", 443, "auto"), region("stays", "127.0.0.2", 443, "auto"),
                       region("noport", "127.0.0.3", 0, "auto"), region("icmp", "127.0.0.4", 443, "icmp")})};
  GameEngine engine(probes(), steamUnreachable_, quick_);
  engine.start({"g"}, 4, "single", {});
  const json state = waitForRun(engine, "g");

  // The measurement starts over on TCP: the two ICMP probes are not in the 4 sent, and their
  // timeout is gone from the count. Only the unreachable answer is kept.
  const json fallback = serverOf(state, "g", "fallback");
  EXPECT_EQ(fallback["via"], "TCP");
  EXPECT_EQ(fallback["sent"], 4);
  EXPECT_EQ(fallback["recv"], 4);
  EXPECT_EQ(fallback["timeouts"], 0);
  EXPECT_EQ(fallback["unreach"], 1);  // kept from the first ICMP failure
  EXPECT_EQ(fallback["samples"], json::parse("[5,5,5,5]"));
  EXPECT_EQ(fallback["state"], "done");

  // An "auto" server names the probe it is measured by.
  const json stays = serverOf(state, "g", "stays");
  EXPECT_EQ(stays["via"], "ICMP");
  EXPECT_EQ(stays["sent"], 4);
  EXPECT_EQ(stays["recv"], 2);
  EXPECT_EQ(stays["timeouts"], 2);
  EXPECT_EQ(stays["samples"], json::parse("[-1,20,-1,20]"));
  EXPECT_EQ(stays["loss"], 50);

  // Port 0 leaves nothing to fall back to, so ICMP goes on for all 4 probes and the server fails.
  const json noport = serverOf(state, "g", "noport");
  EXPECT_EQ(noport["via"], "ICMP");
  EXPECT_EQ(noport["sent"], 4);
  EXPECT_EQ(noport["state"], "fail");

  const json icmp = serverOf(state, "g", "icmp");  // only "auto" falls back
  EXPECT_EQ(icmp["via"], "ICMP");
  EXPECT_EQ(icmp["timeouts"], 4);

  std::lock_guard lock(net_.m);
  // Two tries by ICMP and then 4 by TCP for the fallback server. The total of 4 TCP calls shows
  // that no other server changed over.
  EXPECT_EQ(std::count(net_.icmpCalls.begin(), net_.icmpCalls.end(), "127.0.0.1"), 2);
  EXPECT_EQ(std::count(net_.tcpCalls.begin(), net_.tcpCalls.end(), "127.0.0.1:443"), 4);
  EXPECT_EQ(net_.tcpCalls.size(), 4u);
}

// Probes this program could not make (no ICMP handle, no descriptor, no
// buffers) are no samples: not sent, not lost, and no reason to fall back.
TEST_F(GameEngineTest, ProbesTheProgramCouldNotMakeAreNoSamples) {
  const PingResult answered{20, {}};
  // The cause sits inside a "dial" error, so it has to be recognised through the wrapping and not
  // only as a bare error value.
  const PingResult noDescriptor{0, ProbeError::wrap("dial", ProbeError::os(24, "socket: too many open files"))};
  // Three probes that could not be made, then four answers. With 4 pings the first three turns are
  // used up and the fourth gives the single sample of 20. If such turns were made up for later,
  // the spare answers would raise sent to 4.
  net_.icmpScript["127.0.0.1"] = {{0, errNoHandle}, {0, errNoResources}, noDescriptor, answered, answered,
                                  answered, answered};
  games_ = {game("g", {region("auto", "127.0.0.1", 443, "auto")})};
  GameEngine engine(probes(), steamUnreachable_, quick_);
  engine.start({"g"}, 4, "single", {});
  const json server = serverOf(waitForRun(engine, "g"), "g", "auto");
  EXPECT_EQ(server["via"], "ICMP");
  EXPECT_EQ(server["sent"], 1);
  EXPECT_EQ(server["recv"], 1);
  EXPECT_EQ(server["timeouts"], 0);
  EXPECT_EQ(server["loss"], 0);
  EXPECT_EQ(server["samples"], json::parse("[20]"));
  EXPECT_EQ(server["state"], "done");
  std::lock_guard lock(net_.m);
  EXPECT_TRUE(net_.tcpCalls.empty());
}

TEST_F(GameEngineTest, WithoutIcmpPortedRegionsUseTcpAndRelaysFail) {
  // With a port, even a region marked "icmp" is measured by TCP. The relay has port 0, so it keeps
  // ICMP and its 3 probes count as sent and lost.
  net_.icmpAvailable = false;
  games_ = {game("g", {region("auto", "127.0.0.1", 443, "auto"), region("icmp", "127.0.0.2", 80, "icmp"),
                       region("relay", "127.0.0.3", 0, "icmp")})};
  GameEngine engine(probes(), steamUnreachable_, quick_);
  engine.start({"g"}, 3, "single", {});
  const json state = waitForRun(engine, "g");
  EXPECT_EQ(serverOf(state, "g", "auto")["via"], "TCP");
  EXPECT_EQ(serverOf(state, "g", "icmp")["via"], "TCP");
  const json relay = serverOf(state, "g", "relay");
  EXPECT_EQ(relay["via"], "ICMP");
  EXPECT_EQ(relay["state"], "fail");
  EXPECT_EQ(relay["grade"], "unreachable");
  EXPECT_EQ(relay["sent"], 3);
  std::lock_guard lock(net_.m);
  // Exactly the relay's three probes; the two regions with a port never tried ICMP.
  EXPECT_EQ(net_.icmpCalls, std::vector<std::string>(3, "127.0.0.3"));
}

TEST_F(GameEngineTest, AtMostFourServersAtOnceLaunched120msApart) {
  std::vector<Region> regions;
  // Each server has its own port, so the times recorded by port show the order and spacing of the
  // launches.
  for (int port = 1; port <= 9; ++port) regions.push_back(region("r" + std::to_string(port), "127.0.0.1", port));
  games_ = {game("g", regions)};
  // Long beside the 360 ms until the fourth launch, so that a slow start of
  // the fourth probe on a loaded machine still finds the first one running.
  net_.tcpDelay = 1000ms;
  GameEngine engine(probes(), steamUnreachable_);  // the real spacing
  engine.start({"g"}, 1, "single", {});
  waitForRun(engine, "g");
  std::lock_guard lock(net_.m);
  // Equality checks both sides: no fifth probe ran beside the others, and four really did overlap.
  EXPECT_EQ(net_.maxLive, 4);
  ASSERT_EQ(net_.firstTcp.size(), 9u);
  // Launches are at least 120 ms apart; the first thread's start-up delay is
  // the only slack, and a loaded machine can make it long. Over the eight
  // launches the slack stays well below what a shorter spacing would lose.
  for (int port = 2; port <= 9; ++port) {
    // The ninth server must start at least 8 * 120 - 100 = 860 ms after the first. A spacing of
    // 100 ms would ask for only 800 ms between them.
    EXPECT_GE(net_.firstTcp[port] - net_.firstTcp[1], (port - 1) * 120ms - 100ms) << port;
    EXPECT_GT(net_.firstTcp[port], net_.firstTcp[port - 1]) << port;
  }
  // The fifth waits for a free slot: the first server's probe and pause.
  EXPECT_GE(net_.firstTcp[5] - net_.firstTcp[1], net_.tcpDelay + 180ms);
}

TEST_F(GameEngineTest, StoppedRunKeepsPartialFiguresAndIsStillDone) {
  std::vector<Region> regions;
  // Six servers against four slots, each with 50 pings: the last one cannot have been launched
  // when the stop comes.
  for (int port = 1; port <= 6; ++port) regions.push_back(region("r" + std::to_string(port), "127.0.0.1", port));
  games_ = {game("a", regions)};
  GameEngine engine(probes(), steamUnreachable_);
  engine.start({"a"}, 50, "single", {});
  // Stopping earlier would leave no partial figures to check. Until the server list exists the
  // value reads as null, which nlohmann json orders below any number, so the loop goes on.
  for (int i = 0; i < 1000 && stateOf(engine)["runs"]["a"]["servers"][0]["sent"] < 2; ++i) {
    std::this_thread::sleep_for(5ms);
  }
  engine.stop();
  // Idle at once: not running, and no game named as the one being tested.
  const json stopped = stateOf(engine);
  EXPECT_EQ(stopped["running"], false);
  EXPECT_EQ(stopped["current"], "");
  const json state = waitForRun(engine, "a");
  EXPECT_GT(state["runs"]["a"]["updated"].get<int64_t>(), 0);
  // Servers cut short or never launched read "stopped", and so does the run.
  EXPECT_EQ(state["runs"]["a"]["stopped"], true);
  const json& servers = state["runs"]["a"]["servers"];
  EXPECT_EQ(servers[0]["state"], "stopped");
  EXPECT_GE(servers[0]["sent"].get<int>(), 2);
  // One sample for each probe sent, also in a run that was cut short, so the two never drift
  // apart.
  EXPECT_EQ(servers[0]["samples"].size(), servers[0]["sent"].get<size_t>());
  EXPECT_EQ(servers[5]["state"], "stopped");
  EXPECT_EQ(servers[5]["sent"], 0);
  EXPECT_EQ(waitUntilIdle(engine)["current"], "");
}

TEST_F(GameEngineTest, StartingAnotherGameSupersedesTheRunningOne) {
  // Three servers, so that the launch spacing still holds back the last one when the other game
  // starts.
  games_ = {game("a", {region("a1", "127.0.0.1", 1), region("a2", "127.0.0.1", 2), region("a3", "127.0.0.1", 3)}),
            game("b", {region("b1", "127.0.0.1", 4)})};
  GameEngine engine(probes(), steamUnreachable_);
  // A finished run of b has to exist first, or the test could not see it being replaced.
  engine.start({"b"}, 3, "single", {});
  const json firstB = waitForRun(engine, "b");
  engine.start({"a"}, 50, "single", {});
  // A run whose task never began would stay not done, and the later wait for a would fail. The
  // server list shows that the task is under way.
  for (int i = 0; i < 1000 && stateOf(engine)["runs"]["a"]["servers"].is_null(); ++i) std::this_thread::sleep_for(5ms);
  engine.start({"b"}, 4, "single", {});
  json state = stateOf(engine);
  EXPECT_EQ(state["running"], true);
  EXPECT_EQ(state["runs"]["b"]["pings"], 4);  // the earlier run of b is replaced at once
  EXPECT_EQ(state["runs"]["b"]["done"], false);
  state = waitForRun(engine, "a");
  EXPECT_EQ(state["runs"]["a"]["pings"], 50);  // a's results stay
  EXPECT_EQ(state["runs"]["a"]["servers"][2]["state"], "stopped");  // never launched
  state = waitForRun(engine, "b");
  EXPECT_EQ(state["runs"]["b"]["servers"][0]["sent"], 4);
  // Checked again after b has ended: the new test must not touch the figures of the one it
  // replaced.
  EXPECT_EQ(state["runs"]["a"]["servers"][2]["state"], "stopped");
  state = waitUntilIdle(engine);
  EXPECT_EQ(state["current"], "");
  EXPECT_EQ(state["queue"], json::parse(R"(["b"])"));
  EXPECT_EQ(state["mode"], "single");
}

TEST_F(GameEngineTest, SupersededTaskLeavesTheNewTestRunning) {
  games_ = {game("a", {region("a1", "127.0.0.1", 1)}), game("b", {region("b1", "127.0.0.1", 2)})};
  // With 100 ms a probe, a is still inside its first probe when b starts after 50 ms, and b's 10
  // probes need at least a second. So a's task ends while b is running, and its cleanup must not
  // clear the running flag or the current game.
  net_.tcpDelay = 100ms;
  GameEngine engine(probes(), steamUnreachable_);
  engine.start({"a"}, 20, "single", {});
  std::this_thread::sleep_for(50ms);
  engine.start({"b"}, 10, "single", {});
  waitForRun(engine, "a");  // a's task ends while b goes on
  std::this_thread::sleep_for(50ms);
  const json state = stateOf(engine);
  EXPECT_EQ(state["runs"]["b"]["done"], false);
  EXPECT_EQ(state["running"], true);
  EXPECT_EQ(state["current"], "b");
}

TEST_F(GameEngineTest, RacingStartsLeaveOneTestRunning) {
  games_ = {game("a", {region("a1", "127.0.0.1", 1)}), game("b", {region("b1", "127.0.0.1", 2)})};
  GameEngine engine(probes(), steamUnreachable_);
  for (int round = 0; round < 20; ++round) {
    // Holds both threads until each is ready, so the two starts meet as closely as possible. It is
    // declared before the threads, which join at the end of the round while it still exists.
    StartLine go(2);
    std::jthread first([&] {
      go.arriveAndWait();
      engine.start({"a"}, 50, "single", {});
    });
    std::jthread second([&] {
      go.arriveAndWait();
      engine.start({"b"}, 50, "single", {});
    });
  }
  std::this_thread::sleep_for(100ms);  // the cancelled tasks end
  auto probesOf = [&](int port) {
    std::lock_guard lock(net_.m);
    return std::count(net_.tcpCalls.begin(), net_.tcpCalls.end(), "127.0.0.1:" + std::to_string(port));
  };
  // The counts after the pause are the baseline; whatever is added later comes from a test that is
  // still alive.
  const auto a = probesOf(1);
  const auto b = probesOf(2);
  std::this_thread::sleep_for(600ms);
  // Adds two yes or no answers. A sum of 2 would mean that both tests survived, 0 that the starts
  // cancelled each other.
  EXPECT_EQ((probesOf(1) > a) + (probesOf(2) > b), 1);
}

TEST_F(GameEngineTest, StartBodies) {
  games_ = {game("one", {region("r1", "127.0.0.1", 1), region("r2", "127.0.0.1", 2)}),
            game("two", {region("t1", "127.0.0.1", 3)})};
  // Both leading times are zero here, which keeps the ten cases short; the other two are those of
  // quick_.
  const GameTiming instant{0ms, 0ms, 300ms, 4000ms};
  struct Case {
    const char* body;
    const char* mode;
    const char* queue;
    int pings;
    std::vector<std::string> codes;  // of the servers of "one"
  };
  // A single test takes 3 to 50 pings and falls back to 10 otherwise, so 2, 51 and -5 all give 10.
  // A test of all games uses half, rounded up: 20 gives 10, 7 gives 4, and no figure gives half of
  // 10. Unknown codes are dropped, and if none is left the whole game is tested. With "*" the
  // codes are ignored. Keys match in any case.
  const Case cases[] = {
      {R"({"game":"one","pings":2})", "single", R"(["one"])", 10, {"r1", "r2"}},
      {R"({"GAME":"one","Pings":3})", "single", R"(["one"])", 3, {"r1", "r2"}},
      {R"({"game":"one","pings":50})", "single", R"(["one"])", 50, {"r1", "r2"}},
      {R"({"game":"one","pings":51})", "single", R"(["one"])", 10, {"r1", "r2"}},
      {R"({"game":"one","pings":-5})", "single", R"(["one"])", 10, {"r1", "r2"}},
      {R"({"game":"one","pings":5,"codes":["r2","zz"]})", "single", R"(["one"])", 5, {"r2"}},
      {R"({"game":"one","pings":5,"codes":["zz"]})", "single", R"(["one"])", 5, {"r1", "r2"}},
      {R"({"game":"*","pings":20,"codes":["r2"]})", "all", R"(["one","two"])", 10, {"r1", "r2"}},
      {R"({"game":"*","pings":7})", "all", R"(["one","two"])", 4, {"r1", "r2"}},
      {R"({"game":"*"})", "all", R"(["one","two"])", 5, {"r1", "r2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // A new engine for each case, so that no run or queue of an earlier body can satisfy the
    // checks.
    GameEngine engine(probes(), steamUnreachable_, instant);
    startFromBody(engine, c.body);
    const json state = waitUntilIdle(engine);
    EXPECT_EQ(state["mode"], c.mode);
    EXPECT_EQ(state["queue"], json::parse(c.queue));
    EXPECT_EQ(state["runs"]["one"]["pings"], c.pings);
    EXPECT_EQ(state["runs"]["one"]["done"], true);
    std::vector<std::string> codes;
    for (const json& server : state["runs"]["one"]["servers"]) {
      codes.push_back(server["code"]);
      EXPECT_EQ(server["sent"], c.pings);
    }
    EXPECT_EQ(codes, c.codes);
    if (std::string(c.mode) == "all") {
      EXPECT_EQ(state["runs"]["two"]["done"], true);
      // The games are tested one after the other in queue order, so the second cannot carry the
      // earlier time.
      EXPECT_GE(state["runs"]["two"]["updated"], state["runs"]["one"]["updated"]);
    }
  }
}

TEST_F(GameEngineTest, UnknownOrMissingGameStartsNothing) {
  games_ = {game("one", {region("r1", "127.0.0.1", 1)})};
  GameEngine engine(probes(), steamUnreachable_);
  // An unknown name, an empty body, broken JSON and a number where a name belongs. Each must leave
  // the state exactly as it is before any start.
  for (const char* body : {R"({"game":"nope"})", "", "not json", R"({"game":7})"}) {
    startFromBody(engine, body);
    EXPECT_EQ(engine.state().text(), R"({"running":false,"mode":"","current":"","queue":null,"finished":0,"runs":{}})") << body;
  }
  engine.start({"one"}, 50, "single", {});
  // The name has to be checked before the running test is cancelled, or a mistyped request would
  // end it.
  startFromBody(engine, R"({"game":"nope"})");
  const json state = stateOf(engine);
  EXPECT_EQ(state["running"], true);  // the running test goes on
  EXPECT_EQ(state["runs"]["one"]["done"], false);
}

// A game keeps its last result until a later test reaches it; the test says
// how many games it finished and whether it was stopped before the end.
TEST_F(GameEngineTest, StoppedAllTestLeavesLaterGamesWithTheirLastResult) {
  games_ = {game("one", {region("r1", "127.0.0.1", 1)}), game("two", {region("t1", "127.0.0.1", 2)})};
  GameEngine engine(probes(), steamUnreachable_, quick_);
  // Gives both games a finished result; the run of "two" kept here is the yardstick for the rest
  // of the test.
  engine.start({"one", "two"}, 2, "all", {});
  const json first = waitUntilIdle(engine);
  EXPECT_EQ(first["finished"], 2);
  EXPECT_FALSE(first.contains("stopped"));

  net_.tcpDelay = 50ms;
  // The 40 pings become 20 for each game, and at 50 ms or more a probe the first game takes at
  // least a second, which leaves time to stop within it.
  startFromBody(engine, R"({"game":"*","pings":40})");
  for (int i = 0; i < 1000 && stateOf(engine)["current"] != "one"; ++i) std::this_thread::sleep_for(5ms);
  // The whole run is compared, so not even its time or its ping count may change while the game is
  // only waiting in the queue.
  EXPECT_EQ(stateOf(engine)["runs"]["two"], first["runs"]["two"]);
  engine.stop();
  waitForRun(engine, "one");
  const json state = waitUntilIdle(engine);
  EXPECT_EQ(state["runs"]["two"], first["runs"]["two"]);
  EXPECT_EQ(state["runs"]["one"]["stopped"], true);
  // A game that was cut short does not count as finished, although its run reads as done.
  EXPECT_EQ(state["finished"], 0);
  EXPECT_EQ(state["stopped"], true);
  EXPECT_EQ(state["queue"], json::parse(R"(["one","two"])"));

  // A new start clears the stopped mark and counts from zero, so finished is 1 here.
  engine.start({"two"}, 2, "single", {});
  const json single = waitUntilIdle(engine);
  EXPECT_FALSE(single.contains("stopped"));
  EXPECT_EQ(single["finished"], 1);
}

TEST_F(GameEngineTest, CancelledLookupLeavesTheServerStopped) {
  games_ = {game("g", {region("slow", "block", 1)})};
  GameEngine engine(probes(), steamUnreachable_);
  engine.start({"g"}, 3, "single", {});
  // The stop has to come after the lookup was asked for, or the test would show only a server that
  // was never launched.
  for (int i = 0; i < 1000 && resolver_.calls == 0; ++i) std::this_thread::sleep_for(5ms);
  engine.stop();
  const json server = serverOf(waitForRun(engine, "g"), "g", "slow");
  EXPECT_EQ(server["state"], "stopped");
  // An empty grade sets this apart from a lookup that failed, which reads "unreachable": a
  // cancelled lookup says nothing about the server.
  EXPECT_EQ(server["grade"], "");
}

// A test that ends, one that is stopped and one that a later start replaces
// each hand the final state of the games they reached to the hook, once.
TEST_F(GameEngineTest, EveryTestReportsItsEndOnceWithItsFinalState) {
  games_ = {game("a", {region("r1", "127.0.0.1", 1)}), game("b", {region("r2", "127.0.0.1", 2)})};
  // Declared before the engine because the hook holds a reference to it, and the engine's tasks
  // may still report while it is being destroyed.
  EndedRuns<std::vector<GameRun>> ended;
  GameEngine engine(probes(), steamUnreachable_, quick_);
  engine.onRunEnded([&](const std::vector<GameRun>& games) { ended.add(games); });

  engine.start({"a", "b"}, 2, "all", {});
  const json finished = waitUntilIdle(engine);
  // Waits for the record itself instead of trusting that the hook has run by the time the state
  // reads idle.
  auto records = ended.waitFor(1);
  ASSERT_EQ(records[0].size(), 2u);
  for (const GameRun& run : records[0]) {
    SCOPED_TRACE(run.Game);
    EXPECT_TRUE(run.Done);
    EXPECT_EQ(run.Updated, finished["runs"][run.Game]["updated"]);
    ASSERT_EQ(run.Servers.size(), 1u);
    EXPECT_EQ(asJson(*run.Servers[0]), finished["runs"][run.Game]["servers"][0]);
  }

  // Stopped within its first game: the second was never reached.
  net_.tcpDelay = 100ms;
  // With 100 ms a probe, the 50 pings take at least 5 seconds, so the stop falls well inside the
  // first game.
  engine.start({"a", "b"}, 50, "all", {});
  for (int i = 0; i < 400 && stateOf(engine)["runs"]["a"]["servers"].is_null(); ++i) std::this_thread::sleep_for(5ms);
  engine.stop();
  records = ended.waitFor(2);
  ASSERT_EQ(records[1].size(), 1u);
  EXPECT_EQ(records[1][0].Game, "a");
  EXPECT_LT(records[1][0].Servers.at(0)->Sent, 50);

  // Replaced: the first reports as it stops, the second as it ends.
  engine.start({"a"}, 50, "single", {});
  engine.start({"b"}, 2, "single", {});
  waitForRun(engine, "b");
  records = ended.waitFor(4);
  ASSERT_EQ(records.size(), 4u);
  int finishedB = 0;
  // The two tests may report in either order, so both records are searched. Each finished run of b
  // adds 1.
  for (size_t i = 2; i < 4; ++i) {
    for (const GameRun& run : records[i]) finishedB += run.Game == "b" && run.Done;
  }
  EXPECT_EQ(finishedB, 1);
  // Leaves time for a late second report, which waitFor(4) alone would not notice.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ended.size(), 4u) << "a test reported its end twice";
}

TEST_F(GameEngineTest, DestroyedWhileRunning) {
  games_ = {game("g", {region("r1", "127.0.0.1", 1), region("r2", "127.0.0.1", 2)})};
  net_.tcpDelay = 20ms;
  // Held by pointer so that it can be destroyed at a chosen moment, while both servers still have
  // probes to make.
  auto engine = std::make_unique<GameEngine>(probes(), steamUnreachable_);
  engine->start({"g"}, 50, "single", {});
  std::this_thread::sleep_for(150ms);
  engine.reset();  // cancels and joins every task
  SUCCEED();
}

TEST_F(GameEngineTest, DemoModeProbesNothingReal) {
  // One game that needs the Steam list and one with a host no resolver accepts. The second can
  // only succeed if demo mode never looks the name up.
  games_ = {game("valve", {}, 730), game("own", {region("far", "bad..name", 443, "auto")})};
  GameEngine engine(probes(true), demoSteamRegions, quick_);
  engine.start({"valve", "own"}, 3, "all", {});
  const json state = waitUntilIdle(engine);
  const json& valve = state["runs"]["valve"];
  EXPECT_FALSE(valve.contains("source"));
  ASSERT_EQ(valve["servers"].size(), demoValve().size());
  EXPECT_EQ(valve["servers"][0]["code"], "dxb");
  for (const json& server : valve["servers"]) {
    EXPECT_EQ(server["ip"], demoAddress);
    EXPECT_EQ(server["via"], "ICMP");
    EXPECT_EQ(server["sent"], 3);
  }
  const json own = serverOf(state, "own", "far");
  EXPECT_EQ(own["ip"], demoAddress);
  EXPECT_EQ(own["via"], "ICMP");
  // The wrapped probes are still the recording ones, so a single call that slipped past the demo
  // layer would show up here.
  EXPECT_EQ(resolver_.calls, 0);
  std::lock_guard lock(net_.m);
  EXPECT_TRUE(net_.tcpCalls.empty());
  EXPECT_TRUE(net_.icmpCalls.empty());
}

TEST_F(GameEngineTest, StartRouteStopsTheOtherLabsFirstEvenForAnUnknownGame) {
  games_ = {game("one", {region("r1", "127.0.0.1", 1)})};
  GameEngine engine(probes(), steamUnreachable_);
  std::vector<std::string> calls;
  LabStops stops;
  stops.add(Lab::game, [&] { calls.push_back("game"); });
  stops.add(Lab::stab, [&] {
    // Notes the engine's state at the moment of the call. Reading false in both rounds shows that
    // the other labs are stopped before the game test starts, not after.
    calls.push_back("stab running=" + stateOf(engine)["running"].dump());
  });
  stops.add(Lab::route, [&] { calls.push_back("route"); });
  stops.add(Lab::pre, [&] { calls.push_back("pre"); });
  Router router;
  // The handlers are fetched from the router and called directly, so no server or port is
  // involved.
  registerGameRoutes(router, engine, stops);
  httplib::Request request;
  httplib::Response response;
  request.body = R"({"game":"nope"})";
  (*router.match("/api/gt/start"))(request, response);
  EXPECT_EQ(response.body, "\"ok\"\n");
  request.body = R"({"game":"one","pings":40})";
  (*router.match("/api/gt/start"))(request, response);
  // Three stops for each of the two requests. "game" is missing: the route does not stop its own
  // lab through this list.
  EXPECT_EQ(calls, (std::vector<std::string>{"stab running=false", "route", "pre", "stab running=false", "route",
                                             "pre"}));
  EXPECT_EQ(stateOf(engine)["running"], true);
  (*router.match("/api/gt/stop"))(request, response);
  EXPECT_EQ(stateOf(engine)["running"], false);
  (*router.match("/api/gt/state"))(request, response);
  EXPECT_EQ(response.get_header_value("Content-Type"), "application/json");
}

// "fra" stands first in the text, yet the run lists Amsterdam first, so the order of the servers
// is not that of this text. "ams" has no position and must be accepted without one.
const std::string relayConfig =
    R"J({"revision":1,"pops":{"fra":{"desc":"Frankfurt (Germany)","geo":[8.6,50.1],"relays":[{"ipv4":"127.0.0.1"}]},)J"
    R"J("ams":{"desc":"Amsterdam","relays":[{"ipv4":"127.0.0.2"}]}}})J";

TEST_F(GameEngineTest, SteamGameFromAFakeSteamThenFromItsCacheThenWithNoCache) {
  // Atomic because the fake server reads it on its own thread while the test changes it.
  std::atomic<bool> steamUp{true};
  FakeHttpServer steam;
  steam.server().Get("/ISteamApps/GetSDRConfig/v1/", [&](const httplib::Request&, httplib::Response& res) {
    // The body is the same good list in both cases, so after the switch only the status tells the
    // client to turn to its cache.
    res.status = steamUp ? 200 : 503;
    res.set_content(relayConfig, "application/json");
  });
  steam.start();
  Endpoints endpoints;
  endpoints.steamApiBase = steam.url("");
  TempFolder folder;
  const auto http = makeSystemHttpClient();
  ValveRegions valve(*http, endpoints, folder.path(), 2s);
  // Three answers for the Frankfurt relay, all used by the first run. The later runs get timeouts
  // there, which is why they check the source and the servers but no samples.
  net_.icmpScript["127.0.0.1"] = {{12, {}}, {14, {}}, {13, {}}};
  games_ = {game("cs", {}, 730)};
  GameEngine engine(
      probes(), [&](int appid, std::stop_token token) { return valve.valveRegions(appid, token); }, quick_);

  engine.start({"cs"}, 3, "single", {});
  json run = waitForRun(engine, "cs")["runs"]["cs"];
  EXPECT_EQ(run["source"], "live");
  ASSERT_EQ(run["servers"].size(), 2u);
  EXPECT_EQ(run["servers"][0]["name"], "Amsterdam");
  const json fra = run["servers"][1];
  EXPECT_EQ(fra["ip"], "127.0.0.1");
  EXPECT_EQ(fra["via"], "ICMP");
  EXPECT_EQ(fra["samples"], json::parse("[12,14,13]"));
  EXPECT_EQ(fra["state"], "done");

  steamUp = false;
  // The choice of codes applies to a list from the cache as well, which leaves one of the two
  // servers.
  engine.start({"cs"}, 3, "single", {"fra"});
  run = waitForRun(engine, "cs")["runs"]["cs"];
  EXPECT_EQ(run["source"], "cache");
  EXPECT_EQ(run["servers"].size(), 1u);

  // Steam is still down, so without the cached file neither source has a list.
  std::filesystem::remove_all(folder.path() / "cache");
  engine.start({"cs"}, 3, "single", {});
  run = waitForRun(engine, "cs")["runs"]["cs"];
  // The whole run is compared: it is done with an error, the servers are null, the time stays 0,
  // and there is no "source" key at all.
  EXPECT_EQ(run, json::parse(R"({"game":"cs","updated":0,"done":true,"error":"steam-unreachable",)"
                             R"("servers":null,"pings":3})"));
}

}  // namespace
