// The pre-check's real probes across a namespace router: a beacon and a host
// that answer, an unreachable route and a black hole.
#include "lab/network_probes.h"
#include "lab/pre_engine.h"
#include "net/icmp_probe.h"
#include "net/tcp_ping.h"
#include "support/scripted_resolver.h"
#include "support/test_network.h"
#include "support/udp_echo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

TEST(PreNetwork, BeaconAndBasePathAcrossARouter) {
  std::string why;
  const auto network = TestNetwork::create(why);
  if (!network) {
    if (geteuid() == 0) FAIL() << why;  // CI runs as root, where the network must be made
    GTEST_SKIP() << why;
  }
  std::unique_ptr<UdpEcho> beacon;
  runInNamespace(network->destination(), [&] {
    beacon = std::make_unique<UdpEcho>(TestNetwork::destinationAddress, 0, UdpEcho::Mode::answer);
  });
  ASSERT_TRUE(beacon);

  const std::map<std::string, std::string> places = {
      {"dest", TestNetwork::destinationAddress},
      {"gone", TestNetwork::unreachableAddress},
      {"hole", TestNetwork::blackholeAddress},
  };
  Game game;
  game.ID = "net";
  ScriptedResolver resolver;
  Endpoints beacons;
  beacons.beaconPrefix = "beacon";
  beacons.beaconDomain = "test";
  beacons.beaconPort = beacon->port();
  NetworkProbes with;
  for (const auto& [code, ip] : places) {
    game.Regions.push_back(Region{code, code, "City", "ZZ", 0, 0, "ec2." + code + ".test", 0, "icmp", "dc"});
    resolver.answers["ec2." + code + ".test"] = {ip};
    resolver.answers[beaconHost(beacons, code)] = {ip};
  }
  with.tcpPing = [](const std::string& ip, int port, std::chrono::nanoseconds limit) {
    return tcpPing(ip, port, limit);
  };
  with.icmpPing = [](const std::string& ip, std::chrono::nanoseconds limit) { return icmpPing(ip, limit); };
  with.icmpSupported = icmpSupported;
  with.resolver = &resolver;
  LabProbes probes = networkProbes(with);
  probes.games = [&] { return std::vector<Game>{game}; };

  json run;
  ASSERT_TRUE(runInNamespace(network->host(), [&] {
    if (!icmpSupported()) return;
    PreEngine engine(
        probes, [](const Game& game, std::stop_token) { return RegionList{game.Regions, "", ""}; }, beacons);
    engine.start("net", 3, {});
    for (int i = 0; i < 500; ++i) {
      run = json::parse(engine.state().text())["net"];
      if (run["running"] == false) break;
      std::this_thread::sleep_for(20ms);
    }
  }));
  if (!icmpSupported()) GTEST_SKIP() << "this process may open neither ICMP datagram nor raw sockets";
  ASSERT_EQ(run["running"], false);

  const auto server = [&](const std::string& code) {
    for (const json& each : run["servers"]) {
      if (each["code"] == code) return each;
    }
    return json::object();
  };
  const json dest = server("dest");
  EXPECT_EQ(dest["baseVia"], "ICMP");
  EXPECT_GE(dest["base"]["recv"], 5);
  EXPECT_EQ(dest["base"]["recv"], dest["base"]["sent"]);
  EXPECT_GE(dest["udp"]["recv"], 6);
  EXPECT_EQ(dest["udp"]["recv"], dest["udp"]["sent"]);
  EXPECT_EQ(dest["verdict"], "ready");

  // The router answers for the unreachable route, on both paths.
  const json gone = server("gone");
  EXPECT_GE(gone["base"]["unreach"], 3);
  EXPECT_EQ(gone["base"]["from"], TestNetwork::routerAddress);
  EXPECT_GE(gone["udp"]["unreach"], 3) << gone["udp"].dump();
  EXPECT_EQ(gone["verdict"], "rejected");

  const json hole = server("hole");
  EXPECT_GE(hole["base"]["timeout"], 2);
  EXPECT_EQ(hole["base"]["recv"], 0);
  EXPECT_GE(hole["udp"]["timeout"], 2);
  EXPECT_EQ(hole["verdict"], "unreachable");
}

}  // namespace
