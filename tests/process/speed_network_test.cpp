// The speed test across a player's long line made in namespaces: 100 Mbit/s
// down with random loss, 20 Mbit/s up behind a 400 ms queue, an 80 ms round
// trip. Parallel streams read far more of the line than one stream can (one
// CUBIC stream reads about 3 Mbit/s at 0.3 % loss and 5 to 8 at 0.1 % here:
// bench/speed_path_bench), the upload fills its line, and the deep upload
// queue shows in the delay measured during it.
#include "net/curl_http_client.h"
#include "net/tcp_ping.h"
#include "speed/speed_test.h"
#include "support/bulk_http_server.h"
#include "support/shaped_network.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

struct LineCase {
  const char* name;
  int lossPerThousand;  // on the way down
  // Well below what the streams read here (about 90 and 55 Mbit/s on up to
  // 16 streams), well above what one stream could.
  double leastDownMbps;
};

void PrintTo(const LineCase& line, std::ostream* out) { *out << line.name; }

class SpeedNetwork : public ::testing::TestWithParam<LineCase> {};

TEST_P(SpeedNetwork, ManyStreamsFillTheLineAndTheUploadQueueShows) {
  PathShape shape;
  shape.downLossPerThousand = GetParam().lossPerThousand;
  std::string why;
  const auto shaped = ShapedNetwork::create(shape, why);
  if (!shaped) {
    if (geteuid() == 0) FAIL() << why;  // CI runs as root, where the network must be made
    GTEST_SKIP() << why;
  }
  const TestNetwork& network = shaped->network();
  std::unique_ptr<BulkHttpServer> server;
  runInNamespace(network.destination(),
                 [&] { server = std::make_unique<BulkHttpServer>(TestNetwork::destinationAddress, 80); });
  ASSERT_TRUE(server && server->listening()) << (server ? server->problem() : "no namespace");
  ASSERT_EQ(server->problem(), "");

  CurlHttpClient http;
  const std::string base = std::string("http://") + TestNetwork::destinationAddress;
  SpeedTest test(http, {{"Line", base + "/__down?bytes=50000000", base + "/__up"}},
                 LoadProbing{.ping = [](const std::string& ip, int port, std::chrono::nanoseconds limit) {
                   return tcpPing(ip, port, limit);
                 }});
  SpeedResult result;
  ASSERT_TRUE(runInNamespace(network.host(), [&] { result = test.speedTest("Line"); }));
  EXPECT_FALSE(server->congestionRefused());

  ASSERT_EQ(result.Down.Error, "");
  RecordProperty("mbps", std::to_string(result.Down.Mbps));
  EXPECT_GE(result.Down.Mbps, GetParam().leastDownMbps) << result.Down.Streams << " streams";
  EXPECT_LE(result.Down.Mbps, shape.downMbit * 1.05);
  // Each loss-limited stream adds its share, so the streams grow past the handful one rise at a time would reach.
  EXPECT_GT(result.Down.Streams, 6);

  ASSERT_TRUE(result.Up);
  ASSERT_EQ(result.Up->Error, "");
  RecordProperty("upMbps", std::to_string(result.Up->Mbps));
  // The bucket's rate, give or take: bytes handed to the connection, not yet all carried.
  EXPECT_GT(result.Up->Mbps, shape.upMbit * 0.7);
  EXPECT_LT(result.Up->Mbps, shape.upMbit * 1.25);
  // The sender's own statistics: the full upload queue drops, and what it drops is sent again.
  ASSERT_TRUE(result.Up->LineLoss);
  EXPECT_GE(*result.Up->LineLoss, 0);
  EXPECT_LT(*result.Up->LineLoss, 0.2);

  ASSERT_TRUE(result.Load) << "fewer than three probes answered";
  const LoadLatency& load = *result.Load;
  ASSERT_TRUE(load.Loaded && load.UpLoaded);
  RecordProperty("idle", std::to_string(load.Idle));
  RecordProperty("loaded", std::to_string(*load.Loaded));
  RecordProperty("upLoaded", std::to_string(*load.UpLoaded));
  // The delay line holds every packet; a connect takes one round trip.
  EXPECT_GE(load.Idle, 79);
  EXPECT_LT(load.Idle, 120);
  // The upload queue holds 400 ms; the streams fill much of it.
  EXPECT_GT(*load.UpLoaded, load.Idle + 150);
  EXPECT_GT(*load.UpLoaded, *load.Loaded);
  EXPECT_NEAR(load.Bloat, *load.UpLoaded - load.Idle, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Loss, SpeedNetwork,
                         ::testing::Values(LineCase{"PerThousand1", 1, 25}, LineCase{"PerThousand3", 3, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
