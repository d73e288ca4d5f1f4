// The speed test against loopback file servers, with a 1 s read window and a
// 1.5 s deadline in place of 10 s and 12 s, and 0.6 s of idle probing in place of 2 s.
#include "net/http_client.h"
#include "support/fake_http_server.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>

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
      downloading_ = true;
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
    options.speedIdle = 600ms;
    options.endpoints.speedSources[0].url = files_.url(path);
    options.endpoints.speedSources[2].url = files_.url(path);
    TestApp app(options);
    auto result = app.client().Get("/api/speed" + query);
    EXPECT_TRUE(result);
    return result ? nlohmann::json::parse(result->body) : nlohmann::json();
  }

  // The speed test itself, with probes answered by ping.
  SpeedResult direct(const std::string& path, LoadProbe::Ping ping) {
    const auto http = makeSystemHttpClient();
    SpeedTest test(*http, {{"Fake", files_.url(path)}}, LoadProbing{.ping = std::move(ping), .idle = 600ms}, 1000ms,
                   1500ms);
    return test.speedTest("");
  }

  std::atomic<bool> done_{false};
  std::atomic<bool> downloading_{false};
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
  EXPECT_FALSE(answer.contains("idle")) << "nothing loaded the line";
}

TEST_F(SpeedApi, UnknownOrMissingSourceFallsBackToTheFirst) {
  for (const char* query : {"", "?src=", "?src=ovh%20(fr)", "?src=Nowhere"}) {
    EXPECT_EQ(speed("/small", query)["server"], "Cloudflare") << query;
  }
}

TEST_F(SpeedApi, LatencyFiguresFollowTheExistingKeysInOrder) {
  AppOptions options = TestApp::offlineOptions();
  options.speedWindow = 1000ms;
  options.speedDeadline = 1500ms;
  options.speedIdle = 600ms;
  options.endpoints.speedSources[0].url = files_.url("/endless");
  TestApp app(options);
  auto result = app.client().Get("/api/speed");
  ASSERT_TRUE(result);
  const std::regex wire(
      R"re(\{"server":"Cloudflare","mbps":[0-9.]+,"bytes":[0-9]+,"secs":1,)re"
      R"re("idle":[0-9.]+,"loaded":[0-9.]+,"bloat":[0-9.]+,"grade":"(A\+|A|B|C|D|F)"\}\n)re");
  EXPECT_TRUE(std::regex_match(result->body, wire)) << result->body;
}

TEST_F(SpeedApi, IdleAndLoadedProbesAreToldApart) {
  std::vector<std::string> dialled;
  std::mutex mutex;
  const SpeedResult result = direct("/endless", [&](const std::string& ip, int port, std::chrono::nanoseconds) {
    {
      std::lock_guard lock(mutex);
      dialled.push_back(ip + ":" + std::to_string(port));
    }
    return PingResult{downloading_ ? 80.0 : 10.0, {}};
  });
  ASSERT_TRUE(result.Load);
  EXPECT_EQ(result.Load->Idle, 10);
  EXPECT_EQ(result.Load->Loaded, 80);
  EXPECT_EQ(result.Load->Bloat, 70);
  EXPECT_EQ(result.Load->Grade, "C");
  // Every 200 ms: about three while idle, five while loaded.
  EXPECT_GE(dialled.size(), 6u);
  EXPECT_LE(dialled.size(), 11u);
  EXPECT_EQ(dialled.front(), "127.0.0.1:" + std::to_string(files_.port()));
  const Json wire = toJson(result);
  EXPECT_EQ(wire["grade"], "C");
}

TEST_F(SpeedApi, SlowProbesNeverStretchTheDownload) {
  const auto start = SteadyClock::now();
  const SpeedResult result = direct("/endless", [](const std::string&, int, std::chrono::nanoseconds) {
    std::this_thread::sleep_for(700ms);
    return PingResult{5, {}};
  });
  EXPECT_EQ(result.Secs, 1);
  EXPECT_GT(result.Bytes, 0);
  EXPECT_TRUE(result.Error.empty());
  // Idle, window and at most one probe still in flight.
  EXPECT_LT(SteadyClock::now() - start, 3500ms);
}

TEST_F(SpeedApi, AHostThatRefusesProbesIsDownloadedAtOnceWithoutFigures) {
  const auto start = SteadyClock::now();
  const auto http = makeSystemHttpClient();
  const auto refuse = [](const std::string&, int, std::chrono::nanoseconds) {
    return PingResult{0, ProbeError::os(111, "connect: connection refused")};
  };
  // The full two seconds of idle probing would be waited out if the refusal were ignored.
  SpeedTest test(*http, {{"Fake", files_.url("/small")}}, LoadProbing{.ping = refuse}, 1000ms, 1500ms);
  const SpeedResult result = test.speedTest("");
  EXPECT_LT(SteadyClock::now() - start, 1500ms);
  EXPECT_EQ(result.Bytes, 100000);
  EXPECT_FALSE(result.Load);
  EXPECT_FALSE(toJson(result).contains("idle"));
}

TEST_F(SpeedApi, FewerThanThreeAnswersInAPhaseLeaveTheFiguresOut) {
  const SpeedResult result = direct("/endless", [this](const std::string&, int, std::chrono::nanoseconds) {
    return downloading_ ? PingResult{0, errTimeout} : PingResult{3, {}};
  });
  EXPECT_GT(result.Bytes, 0);
  EXPECT_FALSE(result.Load);
  const Json wire = toJson(result);
  for (const char* key : {"idle", "loaded", "bloat", "grade"}) EXPECT_FALSE(wire.contains(key)) << key;
}

}  // namespace
