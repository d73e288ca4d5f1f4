// "/api/info" against loopback IP-echo services.
#include "platform/system.h"
#include "support/fake_http_server.h"
#include "support/test_app.h"
#include "version.h"

#include <gtest/gtest.h>

namespace {

struct EchoService {
  explicit EchoService(std::string answer) : answer(std::move(answer)) {
    fake.server().Get(".*", [this](const httplib::Request&, httplib::Response& res) {
      ++requests;
      res.set_content(this->answer, "application/json");
    });
    fake.start();
  }
  std::string answer;
  std::atomic<int> requests{0};
  FakeHttpServer fake;
};

std::string info(const std::vector<std::string>& urls, const std::string& localProbe = "127.0.0.1") {
  AppOptions options = TestApp::offlineOptions();
  options.endpoints.ipEchoUrls = urls;
  options.endpoints.localProbeAddress = localProbe;
  TestApp app(options);
  auto result = app.client().Get("/api/info");
  EXPECT_TRUE(result);
  return result ? result->body : "";
}

const std::string host = hostName();
// The keys every answer ends with, in order.
const std::string osAndVersion =
    "\"os\":\"" + std::string(platformName()) + "\",\"version\":\"" + std::string(linkweftVersion) + "\"}\n";

TEST(InfoApi, FirstServiceAnswersAndTheSecondIsNeverAsked) {
  EchoService first(R"({"ip":"198.51.100.7","city":"x"})");
  EchoService second(R"({"ip":"203.0.113.9"})");
  const auto body = info({first.fake.url("/?format=json"), second.fake.url("/json")});
  EXPECT_EQ(body, "{\"host\":\"" + host + "\",\"ip\":\"198.51.100.7\",\"local\":\"127.0.0.1\"," + osAndVersion);
  EXPECT_EQ(second.requests, 0);
}

TEST(InfoApi, AnAnswerWithoutIpFallsToTheSecondService) {
  for (const char* bad : {"<html>error</html>", R"({"addr":"1.2.3.4"})", "[\"ip\"]"}) {
    EchoService first(bad);
    EchoService second(R"({"ip":12})");
    const auto body = info({first.fake.url("/?format=json"), second.fake.url("/json")});
    EXPECT_NE(body.find("\"ip\":12,"), std::string::npos) << bad;  // copied unchanged
    EXPECT_EQ(second.requests, 1);
  }
}

TEST(InfoApi, WithoutServicesOrRouteOnlyHostOsAndVersionRemain) {
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(closedPort());
  EXPECT_EQ(info({nowhere + "/?format=json", nowhere + "/json"}, "not-an-address"),
            "{\"host\":\"" + host + "\"," + osAndVersion);
}

}  // namespace
