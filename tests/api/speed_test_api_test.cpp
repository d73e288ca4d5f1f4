// The speed test against loopback file servers, with a 1 s read window and a
// 1.5 s deadline in place of 10 s and 12 s.
#include "support/fake_http_server.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;

class SpeedApi : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& server = files_.server();
    server.Get("/small", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(100000, 'x'), "application/octet-stream");
    });
    server.Get("/error", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content(std::string(5000, 'e'), "text/html");
    });
    server.Get("/endless", [this](const httplib::Request& req, httplib::Response& res) {
      agents_.push_back(req.get_header_value("User-Agent"));
      res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(10ms);
        return !done_ && sink.write(chunk_.data(), chunk_.size());
      });
    });
    server.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
        if (offset == 0) return sink.write(chunk_.data(), chunk_.size());
        while (!done_) std::this_thread::sleep_for(10ms);
        return false;
      });
    });
    server.Get("/silent", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink&) {
        while (!done_) std::this_thread::sleep_for(10ms);
        return false;
      });
    });
    files_.start();
  }
  void TearDown() override { done_ = true; }

  nlohmann::json speed(const std::string& path, const std::string& query = "") {
    AppOptions options = TestApp::offlineOptions();
    options.speedWindow = 1000ms;
    options.speedDeadline = 1500ms;
    options.endpoints.speedSources[0].url = files_.url(path);
    options.endpoints.speedSources[2].url = files_.url(path);
    TestApp app(options);
    auto result = app.client().Get("/api/speed" + query);
    EXPECT_TRUE(result);
    return result ? nlohmann::json::parse(result->body) : nlohmann::json();
  }

  std::atomic<bool> done_{false};
  std::vector<std::string> agents_;
  const std::string chunk_ = std::string(16384, 'y');
  FakeHttpServer files_;
};

TEST_F(SpeedApi, RefusedConnectionAnswersAtOnceWithTheError) {
  const auto start = SteadyClock::now();
  AppOptions options = TestApp::offlineOptions();
  TestApp app(options);
  auto result = app.client().Get("/api/speed?src=Hetzner%20(DE)");
  ASSERT_TRUE(result);
  EXPECT_LT(SteadyClock::now() - start, 1s);
  const auto answer = nlohmann::json::parse(result->body);
  EXPECT_EQ(answer["server"], "Hetzner (DE)");
  EXPECT_EQ(answer["bytes"], 0);
  EXPECT_EQ(answer["mbps"], 0);
  EXPECT_EQ(answer["secs"], 0);
  EXPECT_FALSE(answer["error"].get<std::string>().empty());
  EXPECT_EQ(result->body.rfind("{\"server\":\"Hetzner (DE)\",\"mbps\":0,\"bytes\":0,\"secs\":0,\"error\":", 0), 0u);
}

TEST_F(SpeedApi, ABodyThatEndsEarlyIsMeasuredWhole) {
  const auto answer = speed("/small");
  EXPECT_EQ(answer["server"], "Cloudflare");
  EXPECT_EQ(answer["bytes"], 100000);
  EXPECT_LT(answer["secs"].get<double>(), 0.5);
  EXPECT_FALSE(answer.contains("error"));
}

TEST_F(SpeedApi, AnErrorPageIsMeasuredLikeAFile) {
  const auto answer = speed("/error");
  EXPECT_EQ(answer["bytes"], 5000);
  EXPECT_FALSE(answer.contains("error"));
}

TEST_F(SpeedApi, AStreamStillRunningStopsAtTheWindow) {
  const auto answer = speed("/endless", "?src=OVH%20(FR)");
  EXPECT_EQ(answer["server"], "OVH (FR)");
  EXPECT_EQ(answer["secs"], 1);
  EXPECT_GT(answer["bytes"].get<int64_t>(), 16384);
  EXPECT_EQ(answer["bytes"].get<int64_t>() % 16384, 0);
  EXPECT_GT(answer["mbps"].get<double>(), 0);
  EXPECT_FALSE(answer.contains("error"));
  ASSERT_FALSE(agents_.empty());
  EXPECT_EQ(agents_.back(), "Mozilla/5.0 LinkWeft");
}

TEST_F(SpeedApi, ABlockedReadEndsAtTheDeadlineKeepingItsBytes) {
  const auto answer = speed("/stall");
  EXPECT_EQ(answer["bytes"], 16384);
  EXPECT_EQ(answer["secs"], 1.5);
  EXPECT_FALSE(answer.contains("error"));
}

TEST_F(SpeedApi, NothingReceivedBeforeTheDeadlineIsAnError) {
  const auto answer = speed("/silent");
  EXPECT_EQ(answer["bytes"], 0);
  EXPECT_EQ(answer["mbps"], 0);
  EXPECT_TRUE(answer.contains("error"));
}

TEST_F(SpeedApi, UnknownOrMissingSourceFallsBackToTheFirst) {
  for (const char* query : {"", "?src=", "?src=ovh%20(fr)", "?src=Nowhere"}) {
    EXPECT_EQ(speed("/small", query)["server"], "Cloudflare") << query;
  }
}

}  // namespace
