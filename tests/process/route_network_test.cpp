// Route traces over network namespaces made here, with the real probes, and
// the same paths as mtr reports them.
#include "lab/route_engine.h"
#include "support/system_probes.h"
#include "support/test_network.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

struct MtrHop {
  std::string address;  // "???" when nothing answered
  double loss = 0;
  int sent = 0;
};

std::string commandOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
  }
  return output;
}

// The hop lines of an mtr report: "  2.|-- 10.202.2.2   50.0%   6  ..."
// (a silent hop reads "???   100.0   6", without the percent sign).
std::vector<MtrHop> mtrReport(const std::string& text) {
  static const std::regex line(R"(^\s*\d+\.\|--\s+(\S+)\s+([\d.]+)%?\s+(\d+))");
  std::vector<MtrHop> hops;
  std::istringstream lines(text);
  for (std::string each; std::getline(lines, each);) {
    std::smatch match;
    if (std::regex_search(each, match, line)) hops.push_back({match[1], std::stod(match[2]), std::stoi(match[3])});
  }
  return hops;
}

class RouteNamespace : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    network_ = RouteNetwork::create(why);
    if (!network_) {
      // CI runs as root, where the network must be made: a failure there is a fault.
      if (geteuid() == 0) FAIL() << why;
      GTEST_SKIP() << why;
    }
  }

  void TearDown() override {
    if (listener_ >= 0) close(listener_);
  }

  // The destination accepts TCP on the returned port.
  int listenOnDestination() {
    runInNamespace(network_->destination(), [this] {
      listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in any{};
      any.sin_family = AF_INET;
      bind(listener_, reinterpret_cast<sockaddr*>(&any), sizeof any);
      listen(listener_, 64);
    });
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length);
    return ntohs(bound.sin_port);
  }

  // Traces the region from the host namespace with the real probes and
  // returns the ended trace. Every thread of the trace starts in there.
  json trace(const Region& region, int rounds, RouteTiming timing = {15ms, 500ms, 100ms, 2000ms, 4000ms}) {
    Game game;
    game.ID = "g";
    game.Regions = {region};
    LabProbes probes = systemProbes(resolver_, [this](const std::string& ip, std::chrono::milliseconds, std::stop_token) {
      std::lock_guard lock(namedMutex_);
      named_.push_back(ip);
      return std::vector<std::string>{};
    });
    probes.games = [game] { return std::vector<Game>{game}; };
    RouteEngine engine(probes, {}, timing);
    const bool entered = runInNamespace(network_->host(), [&] { engine.start("g", region.Code, rounds); });
    EXPECT_TRUE(entered) << "could not enter " << network_->host();
    for (int i = 0; entered && i < 6000; ++i) {
      const json state = json::parse(engine.state().text());
      if (state["running"] == false) return state;
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "trace did not end";
    return json::parse(engine.state().text());
  }

  std::vector<MtrHop> mtr(const std::string& address, int cycles) const {
    const std::string text = commandOutput("ip netns exec " + network_->host() + " mtr -n -r -c " +
                                           std::to_string(cycles) + " -i 0.2 " + address);
    const auto hops = mtrReport(text);
    EXPECT_FALSE(hops.empty()) << text;
    return hops;
  }

  static Region region(const std::string& host, int port = 0) {
    return Region{"r", "Region", "City", "ZZ", 0, 0, host, port, "icmp", "direct"};
  }

  std::unique_ptr<RouteNetwork> network_;
  SystemResolver resolver_;
  std::mutex namedMutex_;
  std::vector<std::string> named_;
  int listener_ = -1;
};

TEST_F(RouteNamespace, TwoRoutersWithLossMatchMtr) {
  if (!TestNetwork::command("mtr --version")) GTEST_SKIP() << "needs mtr (mtr-tiny)";
  if (!TestNetwork::command("nft --version")) GTEST_SKIP() << "needs nft (nftables)";
  // Router B answers only every second probe that expires there.
  ASSERT_TRUE(TestNetwork::command(
      "ip netns exec " + network_->routerBNamespace() +
      " nft 'add table ip loss; add chain ip loss out { type filter hook output priority 0; };"
      " add rule ip loss out icmp type time-exceeded numgen inc mod 2 == 0 drop'"));
  const int rounds = 6;  // even, so that mtr's probes meet the rule at the same phase
  const json state = trace(region(RouteNetwork::destinationAddress), rounds);

  EXPECT_FALSE(state.contains("error"));
  EXPECT_EQ(state["round"], rounds);
  EXPECT_EQ(state["target"], RouteNetwork::destinationAddress);
  EXPECT_EQ(state["reached"], true);
  const json& hops = state["hops"];
  ASSERT_EQ(hops.size(), 3u) << hops.dump();
  EXPECT_EQ(hops[0]["ip"], RouteNetwork::routerA);
  EXPECT_EQ(hops[0]["loss"], 0);
  EXPECT_EQ(hops[1]["ip"], RouteNetwork::routerB);
  EXPECT_EQ(hops[1]["sent"], rounds);
  EXPECT_EQ(hops[1]["loss"], 50);
  EXPECT_EQ(hops[2]["ip"], RouteNetwork::destinationAddress);
  EXPECT_EQ(hops[2]["dest"], true);
  EXPECT_EQ(hops[2]["loss"], 0);
  for (const json& hop : hops) EXPECT_EQ(hop["private"], true);
  {
    std::lock_guard lock(namedMutex_);
    EXPECT_TRUE(named_.empty());  // private hops are not named
  }

  const json& final = state["final"];
  EXPECT_EQ(state["via"], "ICMP");
  EXPECT_EQ(final["ip"], RouteNetwork::destinationAddress);
  EXPECT_EQ(final["sent"], rounds);
  EXPECT_EQ(final["recv"], rounds);
  EXPECT_EQ(final["dest"], true);

  const auto reported = mtr(RouteNetwork::destinationAddress, rounds);
  ASSERT_EQ(reported.size(), hops.size());
  for (size_t j = 0; j < reported.size(); ++j) {
    SCOPED_TRACE(j + 1);
    EXPECT_EQ(reported[j].address, hops[j]["ip"]);
    EXPECT_EQ(reported[j].sent, rounds);
    EXPECT_DOUBLE_EQ(reported[j].loss, hops[j]["loss"].get<double>());
  }
}

TEST_F(RouteNamespace, UnreachableRouteEndsAtTheRouter) {
  const json state = trace(region(RouteNetwork::unreachableAddress), 5);
  EXPECT_FALSE(state.contains("error"));
  EXPECT_EQ(state["reached"], false);
  const json& hops = state["hops"];
  ASSERT_EQ(hops.size(), 30u);
  EXPECT_EQ(hops[0]["ip"], RouteNetwork::routerA);
  EXPECT_EQ(hops[0]["loss"], 0);
  // Router B answers "host unreachable" (within its own rate limit): an answer from B, not the destination.
  EXPECT_EQ(hops[1]["ip"], RouteNetwork::routerB);
  for (const json& hop : hops) {
    EXPECT_NE(hop["ip"], RouteNetwork::unreachableAddress);
    EXPECT_EQ(hop["dest"], false);
  }
  EXPECT_EQ(state["final"]["sent"], 5);
  EXPECT_EQ(state["final"]["recv"], 0);
  EXPECT_EQ(state["final"]["loss"], 100);
  EXPECT_EQ(state["via"], "ICMP");

  if (!TestNetwork::command("mtr --version")) return;
  // mtr sees the same two routers in front of the unreachable route.
  const auto reported = mtr(RouteNetwork::unreachableAddress, 5);
  ASSERT_GE(reported.size(), 2u);
  EXPECT_EQ(reported[0].address, RouteNetwork::routerA);
  EXPECT_EQ(reported[1].address, RouteNetwork::routerB);
}

TEST_F(RouteNamespace, BlackholeLeavesOnlyTheFirstRouter) {
  const json state = trace(region(RouteNetwork::blackholeAddress, 0), 5);
  EXPECT_EQ(state["reached"], false);
  const json& hops = state["hops"];
  ASSERT_EQ(hops.size(), 30u);
  EXPECT_EQ(hops[0]["ip"], RouteNetwork::routerA);
  for (size_t j = 1; j < hops.size(); ++j) {
    EXPECT_EQ(hops[j]["ip"], "") << j + 1;
    EXPECT_EQ(hops[j]["loss"], 100) << j + 1;
    EXPECT_EQ(hops[j]["sent"], 5) << j + 1;
  }
  EXPECT_EQ(state["final"]["loss"], 100);

  if (!TestNetwork::command("mtr --version")) return;
  const auto reported = mtr(RouteNetwork::blackholeAddress, 5);
  ASSERT_GE(reported.size(), 2u);
  EXPECT_EQ(reported[0].address, RouteNetwork::routerA);
  EXPECT_EQ(reported[1].address, "???");
  EXPECT_EQ(reported[1].loss, 100);
}

TEST_F(RouteNamespace, DestinationWithoutEchoFallsBackToTcp) {
  // The destination ignores echo requests but accepts connections on its port.
  ASSERT_TRUE(TestNetwork::command("ip netns exec " + network_->destination() +
                                   " sysctl -qw net.ipv4.icmp_echo_ignore_all=1"));
  const int port = listenOnDestination();
  const json state = trace(region(RouteNetwork::destinationAddress, port), 5, {15ms, 300ms, 100ms, 2000ms, 4000ms});
  EXPECT_FALSE(state.contains("error"));
  EXPECT_EQ(state["via"], "TCP");
  EXPECT_EQ(state["reached"], false);
  const json& hops = state["hops"];
  ASSERT_EQ(hops.size(), 30u);
  EXPECT_EQ(hops[0]["ip"], RouteNetwork::routerA);
  EXPECT_EQ(hops[1]["ip"], RouteNetwork::routerB);
  EXPECT_EQ(hops[2]["ip"], "");
  const json& final = state["final"];
  EXPECT_EQ(final["sent"], 2);  // rounds 4 and 5
  EXPECT_EQ(final["recv"], 2);
  EXPECT_EQ(final["loss"], 0);
  EXPECT_GT(final["avg"].get<double>(), 0);
  EXPECT_EQ(final["ip"], RouteNetwork::destinationAddress);
}

TEST_F(RouteNamespace, ReverseLookupNamesAndLimits) {
  // Inside the host namespace no query can leave the namespaces made here.
  ASSERT_TRUE(runInNamespace(network_->host(), [] {
    EXPECT_EQ(reverseLookup("127.0.0.1", 2000ms), std::vector<std::string>{"localhost"});
    EXPECT_TRUE(reverseLookup("not an address", 2000ms).empty());

    // Whatever the system resolver does with an unknown address, the limit holds.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(reverseLookup(RouteNetwork::blackholeAddress, 300ms).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  }));
}

}  // namespace
