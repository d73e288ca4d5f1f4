// A stability test with real probes inside network namespaces made here,
// while the test cuts the route to the destination for a few seconds.
#include "base/clock.h"
#include "lab/network_probes.h"
#include "lab/stab_engine.h"
#include "net/icmp_probe.h"
#include "net/tcp_ping.h"
#include "support/test_network.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

TEST(StabNamespace, ASilentSpellGivesOneDropAndItsOutage) {
  std::string why;
  const auto network = TestNetwork::create(why);
  if (!network) {
    // CI runs as root, where the network must be made: a failure there is a fault.
    if (geteuid() == 0) FAIL() << why;
    GTEST_SKIP() << why;
  }
  TestNetwork::command("ip netns exec " + network->host() + " sysctl -qw net.ipv4.ping_group_range='0 2147483647'");
  int listener = -1;
  int port = 0;
  runInNamespace(network->destination(), [&] {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any);
    listen(listener, 64);
    socklen_t length = sizeof any;
    getsockname(listener, reinterpret_cast<sockaddr*>(&any), &length);
    port = ntohs(any.sin_port);
  });

  Game game;
  game.ID = "ns";
  game.Regions = {Region{"icmp", "icmp", "City", "ZZ", 0, 0, TestNetwork::destinationAddress, 0, "icmp", "direct"},
                  Region{"tcp", "tcp", "City", "ZZ", 0, 0, TestNetwork::destinationAddress, port, "tcp", "dc"}};
  SystemResolver resolver;
  NetworkProbes with;
  with.tcpPing = [](const std::string& host, int p, std::chrono::nanoseconds timeout) {
    return tcpPing(host, p, timeout);
  };
  with.icmpPing = [](const std::string& ip, std::chrono::nanoseconds timeout) { return icmpPing(ip, timeout); };
  with.icmpSupported = [] { return icmpSupported(); };
  with.resolver = &resolver;
  LabProbes probes = networkProbes(with);
  probes.games = [&] { return std::vector<Game>{game}; };
  StabEngine engine(probes, [](int, std::stop_token) { return RegionList{}; });

  // The engine's tasks start from a thread in the host namespace and stay there.
  ASSERT_TRUE(runInNamespace(network->host(), [&] { engine.start("ns", 12, {}); }));
  std::this_thread::sleep_for(3s);
  const std::string cut = "ip -n " + network->router() + " route add blackhole " +
                          TestNetwork::destinationAddress + "/32";
  ASSERT_TRUE(TestNetwork::command(cut));
  std::this_thread::sleep_for(4s);
  ASSERT_TRUE(TestNetwork::command("ip -n " + network->router() + " route del blackhole " +
                                   TestNetwork::destinationAddress + "/32"));

  json state;
  for (int i = 0; i < 1000; ++i) {
    state = json::parse(engine.state().text());
    const json& run = state["runs"]["ns"];
    if (run["running"] == false && run["elapsed"] == 12) break;
    std::this_thread::sleep_for(20ms);
  }
  close(listener);
  ASSERT_EQ(state["runs"]["ns"]["running"], false);

  for (const json& server : state["runs"]["ns"]["servers"]) {
    SCOPED_TRACE(server["code"].get<std::string>());
    EXPECT_EQ(server["state"], "done");
    EXPECT_EQ(server["ip"], TestNetwork::destinationAddress);
    EXPECT_EQ(server["drops"], 1);
    // Each lost probe waits out its 1 s limit: about four in the 4 s spell.
    EXPECT_GE(server["lost"], 3);
    EXPECT_LE(server["lost"], 6);
    // From the first lost probe (within an interval of the cut) to the first
    // answer (within a time-out of the repair).
    EXPECT_GE(server["longestOut"], 3000);
    EXPECT_LE(server["longestOut"], 6500);
    EXPECT_NE(server["grade"], "stable");

    const json& buckets = server["buckets"];
    ASSERT_GE(buckets.size(), 5u);
    EXPECT_LE(buckets.size(), 6u);
    int64_t n = 0;
    int64_t lost = 0;
    bool silentPeriod = false;
    for (const json& bucket : buckets) {
      n += bucket["n"].get<int64_t>();
      lost += bucket["l"].get<int64_t>();
      if (bucket["n"] > 0 && bucket["l"] == bucket["n"] && bucket["m"] == 0) silentPeriod = true;
    }
    EXPECT_EQ(n, server["sent"]);
    EXPECT_EQ(lost, server["lost"]);
    EXPECT_TRUE(silentPeriod) << buckets;
    EXPECT_EQ(buckets.front()["l"], 0);
    EXPECT_EQ(buckets.back()["l"], 0);
  }
  EXPECT_EQ(state["runs"]["ns"]["servers"][0]["via"], "ICMP");
  EXPECT_EQ(state["runs"]["ns"]["servers"][1]["via"], "TCP");
}

}  // namespace
