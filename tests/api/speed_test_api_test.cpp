// The speed test against loopback file servers, with windows of 1-2 s in place
// of 10 s and 0.6 s of idle probing in place of 2 s.
#include "net/http_client.h"
#include "speed/speed_phase.h"
#include "support/fake_http_server.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <mutex>
#include <regex>
#include <set>

namespace {

using namespace std::chrono_literals;

// Each route of one loopback server ends its body differently: complete, unending, stalled after
// one chunk, or silent from the start. Tests reach it through the whole program over HTTP with
// options() and speed(), or drive SpeedTest itself with a scripted ping through direct(). The
// handlers run on the server's threads, so what they share with a test body is atomic or guarded
// by agentsMutex_. Setting done_ releases the handlers that would otherwise loop without end.
class SpeedApi : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& server = files_.server();
    server.Get("/small", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(100000, 'x'), "application/octet-stream");
    });
    // Records the client port of each request, so the size of the set gives the number of
    // connections however many requests were made.
    server.Get("/kept", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(agentsMutex_);
        ++asked_;
        ports_.insert(req.remote_port);
      }
      res.set_content(std::string(100000, 'k'), "application/octet-stream");
    });
    // As many requests on one connection as a stream makes.
    server.set_keep_alive_max_count(100000);
    // The body is 5000 bytes, so a test can tell whether an error page is counted as received
    // data.
    server.Get("/error", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content(std::string(5000, 'e'), "text/html");
    });
    server.Get("/endless", [this](const httplib::Request& req, httplib::Response& res) {
      {
        // Parallel streams ask at the same moment.
        std::lock_guard lock(agentsMutex_);
        agents_.push_back(req.get_header_value("User-Agent"));
      }
      // Set by the first request and not cleared again during a test, so a scripted ping can read
      // it to switch from its idle answer to its loaded one.
      downloading_ = true;
      res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
        // At most one 16384-byte chunk every 10 ms, about 1.6 MB/s for a stream, so the body keeps
        // flowing without flooding the machine.
        std::this_thread::sleep_for(10ms);
        return !done_ && sink.write(chunk_.data(), chunk_.size());
      });
    });
    server.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
        // The offset counts the bytes already sent: the first call sees 0 and sends one chunk, the
        // next sees 16384 and waits below until the test is over.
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
    // Takes uploads, reading the body as it comes and dropping it.
    server.Post("/up", [this](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& read) {
      uploading_ = true;
      // Returning false makes httplib stop reading, so an upload still running at the end of a
      // test does not hold its handler.
      read([this](const char*, size_t length) {
        uploaded_ += static_cast<int64_t>(length);
        return !done_.load();
      });
      res.set_content("ok", "text/plain");
    });
    files_.start();
  }
  // Runs before the members are destroyed, so the waiting handlers can leave their loops before
  // the server goes.
  void TearDown() override { done_ = true; }

  // The program with Cloudflare and OVH downloading from path; Cloudflare uploads to upload.
  AppOptions options(const std::string& path, const std::string& upload = "/up") {
    AppOptions options = TestApp::offlineOptions();
    // The usual and the longest window are equal, so a test cannot be extended past one second; a
    // test about extension has to raise speedLongest itself.
    options.speedWindow = 1000ms;
    options.speedLongest = 1000ms;
    options.speedIdle = 600ms;
    // Both sources read the same path, so a test may pick either by name.
    options.endpoints.speedSources[0].url = files_.url(path);
    options.endpoints.speedSources[0].upload = files_.url(upload);
    options.endpoints.speedSources[2].url = files_.url(path);
    return options;
  }

  nlohmann::json speed(const std::string& path, const std::string& query = "") {
    TestApp app(options(path));
    auto result = app.client().Get("/api/speed" + query);
    // EXPECT and not ASSERT: the fatal form returns from the function without a value, which does
    // not compile here. A missing answer is recorded as a failure and comes back as null JSON.
    EXPECT_TRUE(result);
    return result ? nlohmann::json::parse(result->body) : nlohmann::json();
  }

  // A download-only test with probes answered by ping, over a 2 s window.
  SpeedResult direct(const std::string& path, LoadProbe::Ping ping) {
    // Declared before the test that is built on it, so it is destroyed after it.
    const auto http = makeSystemHttpClient();
    SpeedTest test(*http, {{"Fake", files_.url(path), ""}}, LoadProbing{.ping = std::move(ping), .idle = 600ms},
                   2000ms, 2000ms);
    return test.speedTest("");
  }

  // A request without an answer gives null JSON and no test failure, so a polling caller simply
  // tries again.
  static nlohmann::json state(TestApp& app) {
    auto result = app.client().Get("/api/speed/state");
    return result ? nlohmann::json::parse(result->body) : nlohmann::json();
  }

  // Polls the state until it reaches the phase; the last state read.
  static nlohmann::json waitForPhase(TestApp& app, const std::string& phase) {
    nlohmann::json now;
    // Gives up after 300 reads, about 6 s of sleeping plus the requests, without recording a
    // failure. A caller that depends on the phase must check what it gets back.
    for (int i = 0; i < 300; ++i) {
      now = state(app);
      // On null JSON this lookup yields null, which equals no phase name, so a failed read counts
      // as one more round.
      if (now["phase"] == phase) break;
      std::this_thread::sleep_for(20ms);
    }
    return now;
  }

  std::atomic<bool> done_{false};
  std::atomic<bool> downloading_{false};
  std::atomic<bool> uploading_{false};
  std::atomic<int64_t> uploaded_{0};
  // Guards agents_, asked_ and ports_, not just the agents.
  std::mutex agentsMutex_;
  std::vector<std::string> agents_;
  int asked_ = 0;
  std::set<int> ports_;  // one per connection
  // Constant, so parallel streams read it without the lock. Its length is the 16384 that the byte
  // counts in the tests refer to.
  const std::string chunk_ = std::string(16384, 'y');
  // Declared last and so destroyed first, while the flags, the mutex and the chunk its handlers
  // use still exist. Moving it up would break that.
  FakeHttpServer files_;
};

TEST_F(SpeedApi, RefusedConnectionAnswersAtOnceWithTheError) {
  // Taken before the program is built, so its start-up counts towards the one-second limit as
  // well.
  const auto start = SteadyClock::now();
  TestApp app;
  auto result = app.client().Get("/api/speed?src=Hetzner%20(DE)");
  ASSERT_TRUE(result);
  EXPECT_LT(SteadyClock::now() - start, 1s);
  const auto answer = nlohmann::json::parse(result->body);
  EXPECT_EQ(answer["server"], "Hetzner (DE)");
  EXPECT_EQ(answer["bytes"], 0);
  EXPECT_EQ(answer["mbps"], 0);
  EXPECT_EQ(answer["secs"], 0);
  EXPECT_FALSE(answer["error"].get<std::string>().empty());
  EXPECT_EQ(answer["upError"], "download only");
  // rfind from position 0 is a starts-with check. It is made on the raw text because parsing loses
  // the order of the keys.
  EXPECT_EQ(result->body.rfind("{\"server\":\"Hetzner (DE)\",\"mbps\":0,\"bytes\":0,\"secs\":0,\"error\":", 0), 0u);
}

TEST_F(SpeedApi, BodiesThatEndAreAskedForAgainWhileTheWindowLasts) {
  for (const auto& [path, size] : {std::pair{"/small", 100000}, std::pair{"/error", 5000}}) {
    const auto answer = speed(path, "?src=OVH%20(FR)");
    EXPECT_EQ(answer["server"], "OVH (FR)");
    // More than two bodies' worth, over 200000 bytes for the first path and over 10000 for the
    // second, can be reached only if a third request was made.
    EXPECT_GT(answer["bytes"].get<int64_t>(), 2 * size) << path;
    EXPECT_EQ(answer["secs"], 1) << path;
    EXPECT_GT(answer["mbps"].get<double>(), 0) << path;
    EXPECT_FALSE(answer.contains("error")) << path << ": an error page is measured like a file";
  }
}

// A connection has one client port, so as many ports as streams means no stream reconnected
// between its requests.
TEST_F(SpeedApi, EachStreamKeepsItsConnectionForItsNextRequest) {
  const auto answer = speed("/kept", "?src=OVH%20(FR)");
  std::lock_guard lock(agentsMutex_);
  // More than two requests per stream on average; with a single request each, the port count below
  // would prove nothing about reuse.
  EXPECT_GT(asked_, 2 * answer["streams"].get<int>()) << "bodies that end are asked for again";
  EXPECT_EQ(ports_.size(), answer["streams"].get<size_t>());
}

TEST_F(SpeedApi, StreamsStillRunningStopAtTheWindow) {
  const auto answer = speed("/endless", "?src=OVH%20(FR)");
  EXPECT_EQ(answer["secs"], 1);
  // More than one chunk, so the stream went on flowing after its first write.
  EXPECT_GT(answer["bytes"].get<int64_t>(), 16384);
  EXPECT_GT(answer["mbps"].get<double>(), 0);
  EXPECT_EQ(answer["streams"], 1) << "a second passes before another may join";
  EXPECT_FALSE(answer.contains("error"));
  std::lock_guard lock(agentsMutex_);
  ASSERT_GE(agents_.size(), 1u);
  EXPECT_EQ(agents_.back(), "Mozilla/5.0 LinkWeft");
}

TEST_F(SpeedApi, ALineNotYetSaturatedGoesOnToTheLongestWindowCountingItsStreamsLive) {
  // A second is too short for the averages to agree.
  AppOptions longer = options("/endless");
  // The usual window stays at 1 s, which leaves 500 ms for the extension: one stream runs for the
  // first second and two for the rest, and the window closes at 1.5 s.
  longer.speedLongest = 1500ms;
  TestApp app(longer);
  const auto answer = nlohmann::json::parse(app.client().Get("/api/speed?src=OVH%20(FR)")->body);
  EXPECT_EQ(answer["secs"], 1.5);
  EXPECT_EQ(answer["streams"], 2) << "the first second doubles the one stream";
  // Read after the answer has come: the state still holds the finished test, so its first and last
  // points show the count going from 1 to 2.
  const auto series = state(app)["series"];
  ASSERT_FALSE(series.empty());
  EXPECT_EQ(series.front()["streams"], 1);
  EXPECT_EQ(series.back()["streams"], 2);
}

// Bytes cover the whole window while the rate leaves out the ramp at its start. One early chunk
// therefore gives a byte count above zero beside a rate of 0, and that is no error.
TEST_F(SpeedApi, AStalledStreamEndsAtTheWindowKeepingItsBytes) {
  const auto answer = speed("/stall", "?src=OVH%20(FR)");
  // One stream (no second has passed for another to join), and at most the one
  // chunk sent before the stall; under Wine, WinHTTP hands over only the first
  // 8 KB of it before the stall.
  const auto bytes = answer["bytes"].get<int64_t>();
  EXPECT_TRUE(bytes == 16384 || bytes == 8192) << bytes;
  EXPECT_EQ(answer["secs"], 1);
  EXPECT_EQ(answer["mbps"], 0) << "nothing moved after the ramp";
  EXPECT_FALSE(answer.contains("error"));
}

// The request is accepted but no byte of the body follows. A single chunk, as in the stalled case,
// is already enough to avoid the error.
TEST_F(SpeedApi, NothingReceivedInTheWindowIsAnError) {
  const auto answer = speed("/silent", "?src=OVH%20(FR)");
  EXPECT_EQ(answer["bytes"], 0);
  EXPECT_EQ(answer["mbps"], 0);
  EXPECT_TRUE(answer.contains("error"));
  EXPECT_FALSE(answer.contains("idle")) << "nothing loaded the line";
}

TEST_F(SpeedApi, UnknownOrMissingSourceFallsBackToTheFirst) {
  // No query, an empty name, a name that differs from a real one only in case, and an unknown
  // name. The third shows that names are compared with their case. Each round builds a new program
  // and runs a full test.
  for (const char* query : {"", "?src=", "?src=ovh%20(fr)", "?src=Nowhere"}) {
    EXPECT_EQ(speed("/small", query)["server"], "Cloudflare") << query;
  }
}

TEST_F(SpeedApi, DownloadThenUploadWithLatencyBothWaysInOrder) {
  TestApp app(options("/endless"));
  // A machine too busy to time three probes in a phase of these short ones
  // gives that phase no figure: the test is asked again, at most twice more.
  std::string body;
  // The body of the last attempt is kept whatever it holds. If it still lacks a latency figure,
  // the pattern below does not match and the test fails there.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto result = app.client().Get("/api/speed");
    ASSERT_TRUE(result);
    body = result->body;
    if (body.find("\"idle\"") != std::string::npos && body.find("\"loaded\"") != std::string::npos &&
        body.find("\"upLoaded\"") != std::string::npos) {
      break;
    }
  }
  // The keys of a download-only answer first, in their order, then the new figures.
  const std::regex wire(
      R"re(\{"server":"Cloudflare","mbps":[0-9.]+,"bytes":[0-9]+,"secs":1,)re"
      R"re("idle":[0-9.]+,"loaded":[0-9.]+,"bloat":[0-9.]+,("grade":"(A\+|A|B|C|D|F)",)?)re"
      R"re("upMbps":[0-9.]+,"upBytes":[0-9]+,"upSecs":1,"upLoaded":[0-9.]+,.*\}\n)re");
  // regex_match has to cover the whole body, its final newline included. This pins the order of
  // the keys up to upLoaded; after that, other keys may follow.
  EXPECT_TRUE(std::regex_match(body, wire)) << body;
  const auto answer = nlohmann::json::parse(body);
  // Set by the server's own handler, so the upload is confirmed from the receiving end and not
  // just by the program's figures.
  EXPECT_TRUE(uploading_);
  EXPECT_GT(uploaded_.load(), 0);
  EXPECT_GT(answer["upBytes"].get<int64_t>(), 0);
  EXPECT_EQ(answer["upStreams"], 1);
#ifdef _WIN32
  EXPECT_FALSE(answer.contains("upLoss")) << "WinHTTP's sockets tell nothing";
#else
  // Loopback drops nothing, though a busy machine's timers may now and then send a segment twice.
  ASSERT_TRUE(answer.contains("upLoss"));
  EXPECT_GE(answer["upLoss"].get<double>(), 0);
  EXPECT_LT(answer["upLoss"].get<double>(), 0.01);
#endif
  // Loopback's delay may round to 0 ms, which has no figure.
  for (const auto& [loaded, rpm] : {std::pair{"loaded", "rpm"}, std::pair{"upLoaded", "upRpm"}}) {
    const double ms = answer[loaded].get<double>();
    // Round trips per minute, worked out from the delay as reported: 20 ms would give 60000 / 20 =
    // 3000.
    if (ms > 0) EXPECT_EQ(answer[rpm], std::lround(60000 / ms)) << answer.dump();
    if (ms == 0) EXPECT_FALSE(answer.contains(rpm)) << answer.dump();
  }
  if (answer.contains("rpm") || answer.contains("upRpm")) {
    EXPECT_EQ(answer["rpmConfidence"], "low") << "a second's window has too few probes";
  }
  EXPECT_EQ(answer["loss"], 0);
  EXPECT_TRUE(answer["quality"].contains("gaming"));
  EXPECT_TRUE(answer["quality"].contains("streaming"));

  // The state keeps the finished test: its series holds both directions.
  const auto after = state(app);
  EXPECT_EQ(after["running"], false);
  EXPECT_EQ(after["phase"], speedPhase::done);
  EXPECT_EQ(after["src"], "Cloudflare");
  EXPECT_EQ(after["upMbps"], answer["upMbps"]);
  bool down = false, up = false;
  double last = 0;
  for (const auto& point : after["series"]) {
    // Starting from 0 with a strict comparison, this needs the first point to lie after the start
    // and the times to go on rising from the download into the upload, on one time axis.
    EXPECT_GT(point["t"].get<double>(), last);
    last = point["t"].get<double>();
    down = down || point["down"].get<double>() > 0;
    up = up || point["up"].get<double>() > 0;
  }
  EXPECT_TRUE(down && up);
  // Two windows of 1000 ms with a point every 250 ms make 4 + 4 = 8.
  EXPECT_GE(after["series"].size(), 8u) << "a point every 250 ms of each window";
  std::set<std::string> phases;
  // A set drops repeats and order, so this shows which phases were probed, not their sequence.
  for (const auto& ping : after["pings"]) phases.insert(ping["phase"]);
  EXPECT_EQ(phases, (std::set<std::string>{"ping", "download", "upload"}));
}

TEST_F(SpeedApi, ADirectionThatFailsLeavesTheOtherMeasured) {
  {
    // No handler is registered for that path, so the server answers the upload with 404 while the
    // download runs as usual.
    TestApp app(options("/endless", "/nowhere-to-post"));
    const auto answer = nlohmann::json::parse(app.client().Get("/api/speed")->body);
    EXPECT_GT(answer["mbps"].get<double>(), 0);
    EXPECT_FALSE(answer.contains("error"));
    EXPECT_FALSE(answer.contains("upMbps"));
    EXPECT_FALSE(answer["upError"].get<std::string>().empty()) << answer.dump();
  }
  {
    AppOptions refused = options("/endless");
    // Only the download address changes; the upload still goes to the working route, so it has to
    // be measured after the download has failed.
    refused.endpoints.speedSources[0].url = "http://127.0.0.1:9/file";
    TestApp app(refused);
    const auto answer = nlohmann::json::parse(app.client().Get("/api/speed")->body);
    EXPECT_EQ(answer["bytes"], 0);
    EXPECT_FALSE(answer["error"].get<std::string>().empty());
    EXPECT_GT(answer["upMbps"].get<double>(), 0) << answer.dump();
  }
}

TEST_F(SpeedApi, LiveStateStopAndReplace) {
  // Flowing streams: a read blocked on a silent server is cut at once on
  // Linux, but WinHTTP's blocked read waits for its time limit.
  AppOptions slow = options("/endless");
  slow.speedWindow = 10s;
  TestApp app(slow);
  // Compared as text, so the order of the fields is fixed and the two lists must be empty arrays,
  // not null or left out.
  EXPECT_EQ(app.client().Get("/api/speed/state")->body,
            "{\"running\":false,\"phase\":\"\",\"src\":\"\",\"elapsed\":0,\"series\":[],\"pings\":[]}\n");

  // Starting by POST refuses an unknown source, where GET /api/speed falls back to the first one.
  // The refusal must leave the state untouched.
  auto refused = app.client().Post("/api/speed/start", R"({"src":"Nowhere"})", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(refused->body, "src\n");
  EXPECT_EQ(state(app)["phase"], "");

  ASSERT_TRUE(app.client().Post("/api/speed/start", R"({"src":"Cloudflare"})", "application/json"));
  // Waits for the download so that the stop below has to cut a running stream and not just the
  // idle probing before it.
  auto running = waitForPhase(app, speedPhase::download);
  EXPECT_EQ(running["running"], true);
  EXPECT_EQ(running["src"], "Cloudflare");
  // The streams end with the stop, long before the window would.
  const auto stopAsked = SteadyClock::now();
  ASSERT_TRUE(app.client().Post("/api/speed/stop", "", "application/json"));
  const auto stopped = waitForPhase(app, speedPhase::stopped);
  EXPECT_EQ(stopped["phase"], speedPhase::stopped);
  EXPECT_EQ(stopped["running"], false);
  EXPECT_LT(SteadyClock::now() - stopAsked, 5s);
  EXPECT_FALSE(stopped.contains("upMbps")) << "the upload never began";

  // A second start while one runs replaces it.
  ASSERT_TRUE(app.client().Post("/api/speed/start", R"({"src":"Cloudflare"})", "application/json"));
  waitForPhase(app, speedPhase::download);
  // The raw string needs its own delimiter: the JSON contains a closing bracket followed by a
  // quote, which would end a plain one too early.
  ASSERT_TRUE(app.client().Post("/api/speed/start", R"j({"src":"OVH (FR)"})j", "application/json"));
  const auto replaced = state(app);
  EXPECT_EQ(replaced["src"], "OVH (FR)");
  EXPECT_EQ(replaced["running"], true);
  // Read straight after the start, before the new test can have a point, so anything found here
  // would have been left over from the replaced one.
  EXPECT_EQ(replaced["series"].size(), 0u);
  ASSERT_TRUE(app.client().Post("/api/speed/stop", "", "application/json"));
  EXPECT_EQ(waitForPhase(app, speedPhase::stopped)["src"], "OVH (FR)");
}

TEST_F(SpeedApi, AReplacedTestEndsStoppedForTheRecord) {
  const auto http = makeSystemHttpClient();
  SpeedTest test(*http, {{"A", files_.url("/stall"), ""}, {"B", files_.url("/small"), ""}}, LoadProbing{}, 1000ms, 1000ms);
  std::mutex mutex;
  std::vector<SpeedResult> ended;
  // The callback may run on a thread of the speed test, so the list is filled and read under the
  // mutex.
  test.onRunEnded([&](const SpeedResult& result, int64_t) {
    std::lock_guard lock(mutex);
    ended.push_back(result);
  });
  ASSERT_TRUE(test.start("A"));
  // Blocks until B is finished. A was only started, so asking for B replaces it while it is still
  // running.
  const SpeedResult b = test.speedTest("B");
  EXPECT_FALSE(b.Stopped);
  EXPECT_EQ(b.Server, "B");
  std::lock_guard lock(mutex);
  // Both ends must have been reported by the time the blocking call returns, with the replaced
  // test first.
  ASSERT_EQ(ended.size(), 2u);
  EXPECT_EQ(ended[0].Server, "A");
  EXPECT_TRUE(ended[0].Stopped);
}

TEST_F(SpeedApi, IdleAndLoadedProbesAreToldApart) {
  std::vector<std::string> dialled;
  std::mutex mutex;
  const SpeedResult result = direct("/endless", [&](const std::string& ip, int port, std::chrono::nanoseconds) {
    {
      std::lock_guard lock(mutex);
      dialled.push_back(ip + ":" + std::to_string(port));
    }
    // 10 ms until the download request arrives and 80 ms from then on, which gives the bloat of 80
    // - 10 = 70 checked below.
    return PingResult{downloading_ ? 80.0 : 10.0, {}};
  });
  ASSERT_TRUE(result.Load);
  EXPECT_EQ(result.Load->Idle, 10);
  EXPECT_EQ(result.Load->Loaded, 80);
  EXPECT_EQ(result.Load->Bloat, 70);
  EXPECT_EQ(result.Load->Grade, "C");
  // Every 200 ms: about three while idle, ten while loaded.
  EXPECT_GE(dialled.size(), 9u);
  // 0.6 s idle and 2 s loaded at one probe per 200 ms make 3 + 10 = 13; the limits leave room on
  // both sides for a busy machine.
  EXPECT_LE(dialled.size(), 16u);
  // The probes go to the host and port of the download address itself.
  EXPECT_EQ(dialled.front(), "127.0.0.1:" + std::to_string(files_.port()));
}

// A probe takes 700 ms, longer than both the gap between probes and the whole idle phase. Idle,
// window and one late probe add up to 0.6 + 2 + 0.7 = 3.3 s, which the limit of 4.5 s allows for;
// waiting for probes one after another would show in the window's length.
TEST_F(SpeedApi, SlowProbesNeverStretchTheDownload) {
  const auto start = SteadyClock::now();
  const SpeedResult result = direct("/endless", [](const std::string&, int, std::chrono::nanoseconds) {
    std::this_thread::sleep_for(700ms);
    return PingResult{5, {}};
  });
  // The window ends at the first 250 ms tick past 2 s; a busy machine may wake that tick late.
  EXPECT_GE(result.Down.Secs, 2);
  EXPECT_LE(result.Down.Secs, 2.5);
  EXPECT_GT(result.Down.Bytes, 0);
  EXPECT_TRUE(result.Down.Error.empty());
  // Idle, window and at most one probe still in flight.
  EXPECT_LT(SteadyClock::now() - start, 4500ms);
}

TEST_F(SpeedApi, AHostThatRefusesProbesIsDownloadedAtOnceWithoutFigures) {
  const auto start = SteadyClock::now();
  const auto http = makeSystemHttpClient();
  const auto refuse = [](const std::string&, int, std::chrono::nanoseconds) {
    return PingResult{0, ProbeError::os(111, "connect: connection refused")};
  };
  // The full two seconds of idle probing would be waited out if the refusal were ignored.
  SpeedTest test(*http, {{"Fake", files_.url("/small"), ""}}, LoadProbing{.ping = refuse}, 1000ms,
                 1000ms);
  const SpeedResult result = test.speedTest("");
  // Two seconds of idle probing plus the one-second window would take at least 3 s, so finishing
  // under 2.5 s shows the idle phase was cut short.
  EXPECT_LT(SteadyClock::now() - start, 2500ms);
  EXPECT_GT(result.Down.Bytes, 0);
  EXPECT_FALSE(result.Load);
  EXPECT_FALSE(toJson(result).contains("idle"));
}

TEST_F(SpeedApi, ProbesTheProgramCouldNotMakeAreNoLosses) {
  std::atomic<int> loaded{0};
  const SpeedResult result = direct("/endless", [&](const std::string&, int, std::chrono::nanoseconds) {
    if (!downloading_) return PingResult{10, {}};
    // Every second loaded probe fails on the program's own side, before anything could reach the
    // network. Such a failure must count neither as an answer nor as a loss.
    if (++loaded % 2 == 0) return PingResult{0, ProbeError::os(24, "socket: too many open files")};
    return PingResult{80, {}};
  });
  ASSERT_TRUE(result.Load);
  EXPECT_EQ(result.Load->Loaded, 80);
  // Four loaded calls include two of the local failures, so the zero loss below has been put to
  // the test.
  EXPECT_GE(loaded.load(), 4);
  EXPECT_EQ(toJson(result)["loss"], 0);
}

TEST_F(SpeedApi, FewerThanThreeAnswersInAPhaseLeaveTheFiguresOut) {
  const SpeedResult result = direct("/endless", [this](const std::string&, int, std::chrono::nanoseconds) {
    // The idle phase gets its answers and the loaded one gets none, so a single phase without
    // enough answers is enough to drop the whole group of latency figures.
    return downloading_ ? PingResult{0, errTimeout} : PingResult{3, {}};
  });
  EXPECT_GT(result.Down.Bytes, 0);
  EXPECT_FALSE(result.Load);
  const Json wire = toJson(result);
  for (const char* key : {"idle", "loaded", "bloat", "grade", "quality"}) EXPECT_FALSE(wire.contains(key)) << key;
  // About 3 idle answers against 10 lost loaded probes would be 10 / 13, or 0.77, so one half is a
  // cautious lower limit.
  EXPECT_GT(wire["loss"].get<double>(), 0.5) << "the lost probes still count";
}

}  // namespace
