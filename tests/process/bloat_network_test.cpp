// Latency under load across a real queue: a download from a server behind a
// router whose way out towards the host is a 20 Mbit/s token bucket. A deep
// queue fills up and the delay grows with it; a short one keeps it near idle.
#include "net/curl_http_client.h"
#include "net/tcp_ping.h"
#include "speed/speed_test.h"
#include "support/bulk_http_server.h"
#include "support/test_network.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

class BloatNetwork : public ::testing::Test {
 protected:
  // A speed test of a few seconds through a queue that holds queueMs of traffic.
  void measure(int queueMs) {
    std::string why;
    const auto network = TestNetwork::create(why);
    if (!network) {
      if (geteuid() == 0) FAIL() << why;  // CI runs as root, where the network must be made
      GTEST_SKIP() << why;
    }
    // On the router's way out: shaping the sender's own interface would only
    // hold packets back inside the sender, where TCP sees no queue.
    ASSERT_TRUE(TestNetwork::command("ip netns exec " + network->router() +
                                     " tc qdisc add dev r0 root tbf rate 20mbit burst 32kbit latency " +
                                     std::to_string(queueMs) + "ms"))
        << "tc tbf";

    std::unique_ptr<BulkHttpServer> server;
    runInNamespace(network->destination(),
                   [&] { server = std::make_unique<BulkHttpServer>(TestNetwork::destinationAddress, 80); });
    ASSERT_TRUE(server && server->listening()) << (server ? server->problem() : "no namespace");
    ASSERT_EQ(server->problem(), "");

    CurlHttpClient http;
    // Port 80 comes from the scheme, as it would for a real source.
    const std::string url = std::string("http://") + TestNetwork::destinationAddress + "/bulk";
    SpeedTest test(http, {{"Bulk", url, ""}}, LoadProbing{.ping = [](const std::string& ip, int port,
                                                                  std::chrono::nanoseconds limit) {
                     return tcpPing(ip, port, limit);
                   }},
                   4s);
    ASSERT_TRUE(runInNamespace(network->host(), [&] { result_ = test.speedTest("Bulk"); }));
    EXPECT_FALSE(server->congestionRefused());

    ASSERT_TRUE(result_.Down.Error.empty()) << result_.Down.Error;
    // The bucket's rate, give or take: the shaping is in place and the line was full.
    EXPECT_GT(result_.Down.Mbps, 8);
    EXPECT_LT(result_.Down.Mbps, 25);
    ASSERT_TRUE(result_.Load) << "fewer than three probes answered";
    RecordProperty("mbps", std::to_string(result_.Down.Mbps));
    RecordProperty("idle", std::to_string(result_.Load->Idle));
    RecordProperty("loaded", std::to_string(result_.Load->Loaded.value_or(-1)));
    RecordProperty("grade", result_.Load->Grade);
    EXPECT_LT(result_.Load->Idle, 20);
  }

  SpeedResult result_;
};

TEST_F(BloatNetwork, ADeepQueueFillsAndTheGradeFalls) {
  measure(400);
  if (HasFatalFailure() || IsSkipped()) return;
  // The receiver's window opens over seconds, so a short download fills the
  // queue only partly: about 105 ms after 4 s here, 160 ms after 8 s.
  ASSERT_TRUE(result_.Load->Loaded);
  EXPECT_GT(*result_.Load->Loaded, result_.Load->Idle + 60);
  EXPECT_TRUE(result_.Load->Grade == "C" || result_.Load->Grade == "D" || result_.Load->Grade == "F")
      << result_.Load->Grade;
}

TEST_F(BloatNetwork, AShortQueueKeepsTheDelay) {
  measure(8);
  if (HasFatalFailure() || IsSkipped()) return;
  EXPECT_TRUE(result_.Load->Grade == "A+" || result_.Load->Grade == "A")
      << result_.Load->Grade << ", loaded " << result_.Load->Loaded.value_or(-1);
}

}  // namespace
