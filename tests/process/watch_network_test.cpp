// The match watch over network namespaces made here, with the real probes:
// the player's gateway (router A), the provider's router (router B) and the
// far side each fail in turn for a few seconds, dropped by nftables, and the
// watch says where the line broke.
#include "lab/watch_engine.h"
#include "support/system_probes.h"
#include "support/test_network.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class WatchNamespace : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    network_ = RouteNetwork::create(why);
    if (!network_) {
      // CI runs as root, where the network must be made: a failure there is a fault.
      if (geteuid() == 0) FAIL() << why;
      GTEST_SKIP() << why;
    }
    if (!TestNetwork::command("nft --version")) GTEST_SKIP() << "needs nft (nftables)";
    irPort_ = acceptOnDestination(ir_);
    intlPort_ = acceptOnDestination(intl_);
    ASSERT_GT(irPort_, 0);
    ASSERT_GT(intlPort_, 0);
  }

  void TearDown() override {
    for (const int fd : {ir_, intl_}) {
      if (fd >= 0) close(fd);
    }
  }

  // A listener of the destination's own, on a port the kernel picks.
  int acceptOnDestination(int& fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    runInNamespace(network_->destination(), [&] {
      fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      address.sin_family = AF_INET;
      const bool listening = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                             listen(fd, 128) == 0;
      if (!listening || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) address.sin_port = 0;
    });
    return ntohs(address.sin_port);
  }

  // Drops what the rules say in the namespace until heal().
  static bool drop(const std::string& ns, const std::string& rules) {
    return TestNetwork::command("ip netns exec " + ns +
                                " nft 'add table inet cut; add chain inet cut inbound { type filter hook input priority 0; };"
                                " add chain inet cut through { type filter hook forward priority 0; }; " +
                                rules + "'");
  }
  static void heal(const std::string& ns) { TestNetwork::command("ip netns exec " + ns + " nft delete table inet cut"); }

  std::unique_ptr<WatchEngine> watch() {
    Game game;
    game.ID = "g";
    game.Thr = {40, 80, 120};
    game.Regions = {Region{"r", "Region", "City", "ZZ", 0, 0, RouteNetwork::destinationAddress, 0, "icmp", "direct"}};
    LabProbes probes = systemProbes(resolver_, [](const std::string&, std::chrono::milliseconds, std::stop_token) {
      return std::vector<std::string>{};
    });
    probes.games = [game] { return std::vector<Game>{game}; };
    WatchSettings settings;
    const std::string far = RouteNetwork::destinationAddress;
    settings.references = {WatchReference{far, irPort_, "ir"}, WatchReference{far, intlPort_, "intl"}};
    // The player's own network is the host's link to router A.
    settings.ownNetwork = [](const std::string& ip) { return ip.rfind("10.202.1.", 0) == 0; };
    settings.timing.probeTimeout = 500ms;
    return std::make_unique<WatchEngine>(probes, [](int, std::stop_token) { return RegionList{}; }, settings);
  }

  static json state(WatchEngine& engine) { return json::parse(engine.state().text()); }

  std::unique_ptr<RouteNetwork> network_;
  SystemResolver resolver_;
  int ir_ = -1;
  int intl_ = -1;
  int irPort_ = 0;
  int intlPort_ = 0;
};

TEST_F(WatchNamespace, EachPartOfTheLineFailsInTurnAndIsNamed) {
  struct Case {
    const char* where;
    std::string ns;
    std::string rules;
  };
  const std::string dropAll = "add rule inet cut inbound drop; add rule inet cut through drop";
  const Case cases[] = {
      {"own", network_->routerANamespace(), dropAll},
      {"access", network_->routerBNamespace(), dropAll},
      {"server", network_->destination(), "add rule inet cut inbound icmp type echo-request drop"},
      {"international", network_->destination(),
       "add rule inet cut inbound icmp type echo-request drop; add rule inet cut inbound tcp dport " +
           std::to_string(intlPort_) + " drop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    auto engine = watch();
    ASSERT_TRUE(runInNamespace(network_->host(), [&] { engine->start("g", "r", 1, false, false); }));
    json settled;
    for (int i = 0; i < 300; ++i) {
      settled = state(*engine);
      if (settled["series"][5]["state"] != "starting" && settled["series"][2]["state"] == "ok") break;
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(settled["series"][0]["via"], "ICMP");
    ASSERT_EQ(settled["series"][2]["ip"], RouteNetwork::routerA);
    ASSERT_EQ(settled["series"][3]["ip"], RouteNetwork::routerB);
    ASSERT_EQ(settled["series"][4]["state"], "ok");
    ASSERT_EQ(settled["series"][5]["state"], "ok");

    std::this_thread::sleep_for(3s);  // a clean stretch before
    ASSERT_TRUE(drop(c.ns, c.rules));
    std::this_thread::sleep_for(4s);
    heal(c.ns);
    const std::optional<WatchEngine::Alert> alert = engine->wait(0);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->Number, 1);
    // The incident's last failing bucket settles a probe's time after the cut ends.
    std::this_thread::sleep_for(3s);
    const json now = state(*engine);
    ASSERT_EQ(now["incidents"].size(), 1u) << now["incidents"].dump();
    EXPECT_EQ(now["incidents"][0]["where"], c.where) << now["incidents"][0]["figures"].dump();
    engine->stop();
  }
}

}  // namespace
