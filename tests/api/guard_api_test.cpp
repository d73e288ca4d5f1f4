// The listener's guards over HTTP: what another site's page can make a browser
// send, and requests too large for their answer to be worth the memory.
#include "history/history.h"
#include "support/temp_folder.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

AppOptions inFolder(const TempFolder& folder) {
  AppOptions options = TestApp::offlineOptions();
  options.exeFolder = folder.path();
  return options;
}

json getJson(const TestApp& app, const std::string& path) {
  auto client = app.client();
  const auto answer = client.Get(path);
  return answer ? json::parse(answer->body, nullptr, false) : json();
}

// What a browser says about where a request comes from. Only opening the page
// itself, as a link or a typed address does, may come from another site.
TEST(Guard, FetchesStartedByAnotherSiteAreRefusedBeforeAnyHandler) {
  TempFolder folder;
  TestApp app(inFolder(folder));
  struct Case {
    const char* name;
    const char* method;
    const char* path;
    const char* site;
    const char* mode;
    const char* dest;
    int status;
  };
  const Case cases[] = {
      {"typed address", "GET", "/", "none", "navigate", "document", 200},
      {"own page's poll", "GET", "/api/speedsources", "same-origin", "cors", "empty", 200},
      {"link from a site", "GET", "/", "cross-site", "navigate", "document", 200},
      {"link from another port", "GET", "/", "same-site", "navigate", "document", 200},
      {"picture", "GET", "/api/history/clear", "cross-site", "no-cors", "image", 403},
      {"picture from another port", "GET", "/api/start", "same-site", "no-cors", "image", 403},
      {"no-cors fetch", "POST", "/api/speed/start", "cross-site", "no-cors", "empty", 403},
      {"link to an action", "GET", "/api/quit", "cross-site", "navigate", "document", 403},
      {"page in a frame", "GET", "/", "cross-site", "navigate", "iframe", 403},
      {"form posted to the page", "POST", "/", "cross-site", "navigate", "document", 403},
      {"form posted to an action", "POST", "/api/config", "same-site", "navigate", "document", 403},
      {"link to another path", "GET", "/index.html", "cross-site", "navigate", "document", 403},
      {"script", "GET", "/js/core/api.js", "cross-site", "no-cors", "script", 403},
  };
  for (const auto& c : cases) {
    auto client = app.client();
    const httplib::Headers headers = {
        {"Sec-Fetch-Site", c.site}, {"Sec-Fetch-Mode", c.mode}, {"Sec-Fetch-Dest", c.dest}};
    const auto answer = std::string(c.method) == "GET" ? client.Get(c.path, headers)
                                                       : client.Post(c.path, headers, R"({"src":"Cloudflare"})",
                                                                     "application/json");
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, c.status) << c.name;
  }
  std::this_thread::sleep_for(400ms);  // the quit request's delay, had it been taken
  EXPECT_EQ(app.exitStatus(), -1);
  EXPECT_EQ(getJson(app, "/api/state")["running"], false);
  EXPECT_EQ(getJson(app, "/api/speed/state")["running"], false);
}

TEST(Guard, BodiesAreBoundedHoweverTheyAreSent) {
  TestApp app;
  struct Case {
    const char* name;
    size_t bytes;
    bool chunked;
    int status;
  };
  const Case cases[] = {
      {"a megabyte", 1 << 20, false, 200},
      {"a megabyte in chunks", 1 << 20, true, 200},
      {"past the bound", (1 << 20) + 1, false, 413},
      {"past the bound in chunks", (1 << 20) + 1, true, 413},
      {"far past it in chunks", 64 << 20, true, 413},
  };
  for (const auto& c : cases) {
    auto client = app.client();
    // Valid JSON of any length: one long key.
    const std::string body = "{\"" + std::string(c.bytes - 6, 'k') + "\":1}";
    const auto chunks = [&body](size_t offset, httplib::DataSink& sink) {
      if (offset >= body.size()) {
        sink.done();
        return true;
      }
      return sink.write(body.data() + offset, std::min<size_t>(64 * 1024, body.size() - offset));
    };
    const auto answer = c.chunked ? client.Post("/api/speedsources", chunks, "application/json")
                                  : client.Post("/api/speedsources", body, "application/json");
    // Far past the bound the connection may end before the answer is read.
    if (!answer && c.bytes > (2 << 20)) continue;
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, c.status) << c.name;
  }
  EXPECT_EQ(app.client().Get("/api/speedsources")->status, 200);
}

// Bounded too what the library reads with regular expressions, whose
// recursion grows with the text on a worker's stack: the path and the ranges.
TEST(Guard, HeaderBlocksPathsAndRangesAreBounded) {
  TestApp app;
  const auto many = [](int count, size_t size) {
    httplib::Headers headers;
    for (int i = 0; i < count; ++i) headers.emplace("X-H" + std::to_string(i), std::string(size, 'v'));
    return headers;
  };
  std::string ranges = "bytes=0-";
  for (int i = 1; i < 2000; ++i) ranges += ",0-";
  struct Case {
    const char* name;
    std::string path;
    httplib::Headers headers;
    int status;
  };
  const Case cases[] = {
      {"what a browser sends", "/api/speedsources", many(40, 200), 200},
      {"too many", "/api/speedsources", many(1000, 1), 400},
      {"too large in all", "/api/speedsources", many(100, 4000), 400},
      {"one line too long", "/api/speedsources", many(1, 20000), 400},
      {"a long path", "/api/" + std::string(1000, 'p'), {}, 200},
      {"a path of 8 KB", "/api/" + std::string(8000, 'p'), {}, 414},
      {"2,000 ranges", "/api/speedsources", {{"Range", ranges}}, 400},
  };
  for (const auto& c : cases) {
    auto client = app.client();
    const auto answer = client.Get(c.path, c.headers);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, c.status) << c.name;
  }
  EXPECT_EQ(app.client().Get("/api/speedsources")->status, 200);
}

// A supplied picture is sent as it is read, one range or the whole file; one
// too large to be a picture is not sent.
TEST(Guard, PicturesGetOneRangeOrTheWholeFileAndAnOversizedOneIsNotSent) {
  TempFolder folder;
  std::string picture = "\xFF\xD8\xFF\xE0";
  picture.resize(300 * 1024, 'p');
  for (size_t i = 0; i < picture.size(); i += 997) picture[i] = static_cast<char>('a' + i % 26);
  folder.write("art/cs2.jpg", picture);
  folder.write("art/dota2.jpg", std::string((16 << 20) + 1, 'x'));
  TestApp app(inFolder(folder));

  // Each the whole file: the answer would hold as many copies.
  std::string manyRanges = "bytes=0-";
  for (int i = 1; i < 30; ++i) manyRanges += ",0-";
  struct Case {
    const char* name;
    const char* path;
    std::string range;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"whole", "/art/cs2", "", 200, picture},
      {"one range", "/art/cs2", "bytes=1000-1999", 206, picture.substr(1000, 1000)},
      {"a suffix", "/art/cs2", "bytes=-10", 206, picture.substr(picture.size() - 10)},
      {"two ranges", "/art/cs2", "bytes=0-9,20-29", 200, picture},
      {"thirty ranges", "/art/cs2", manyRanges, 200, picture},
      {"too large to send", "/art/dota2", "", 404, ""},
  };
  for (const auto& c : cases) {
    auto client = app.client();
    httplib::Headers headers;
    if (!c.range.empty()) headers.emplace("Range", c.range);
    const auto answer = client.Get(c.path, headers);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, c.status) << c.name;
    if (c.status != 404) EXPECT_TRUE(answer->body == c.body) << c.name << ": " << answer->body.size() << " bytes";
  }
}

// Two days of 22 targets, written by the store's own writer before the program starts.
void writeTwoDays(const TempFolder& folder) {
  constexpr int64_t start = 1'800'000'000;
  std::atomic<int64_t> clock = start * 1000;
  HistoryOptions options;
  options.file = folder.path() / "history.db";
  options.unixMillis = [&clock] { return clock.load(); };
  options.place = [] { return Place{"203.0.113.7", "192.168.1.20"}; };
  History history(options);
  for (int minute = 0; minute < 2 * 1440; ++minute) {
    const int64_t at = (start + minute * 60) * 1000;
    for (int target = 0; target < 22; ++target) {
      history.monitorProbe({"10.0.0." + std::to_string(target) + ":443", "t" + std::to_string(target), "game", at, "",
                            10.0 + target});
    }
    clock = at + 60'000;
  }
  history.writer()->sync();
}

// Exports, reports and long series wait on the disk: two at once, and the
// next is refused at once instead of holding a worker behind them.
TEST(Guard, AtMostTwoExpensiveAnswersAtOnce) {
  TempFolder folder;
  writeTwoDays(folder);
  TestApp app(inFolder(folder));
  const std::string all = "from=0&to=" + std::to_string(int64_t{1} << 40);
  for (int i = 0; i < 200 && getJson(app, "/api/history/status")["on"] != true; ++i) std::this_thread::sleep_for(10ms);
  // One export to its end first: the HTTP library sets up what a chunked
  // answer ends with on its first use, which ThreadSanitizer cannot see
  // guarded in the library's uninstrumented code when two answers do it at once.
  ASSERT_EQ(app.client().Get("/api/history/export?format=csv&from=0&to=60")->status, 200);

  // Two readers that take the first piece of an export and then stop reading:
  // the program's answer waits for room to write, its slot held.
  std::mutex mu;
  std::condition_variable changed;
  int reading = 0;
  bool release = false;
  std::vector<int> statuses;
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i) {
    readers.emplace_back([&] {
      httplib::Client client("127.0.0.1", app.port());
      client.set_read_timeout(60s);
      client.set_socket_options([](socket_t socket) {
        int size = 4096;
        setsockopt(socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
      });
      bool first = true;
      const auto answer = client.Get("/api/history/export?format=json&" + all, [&](const char*, size_t) {
        if (!first) return true;
        first = false;
        std::unique_lock lock(mu);
        ++reading;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        return true;
      });
      std::lock_guard lock(mu);
      statuses.push_back(answer ? answer->status : -1);
      if (first) ++reading;  // refused or cut: nothing to wait for
      changed.notify_all();
    });
  }
  {
    std::unique_lock lock(mu);
    changed.wait(lock, [&] { return reading == 2; });
  }
  auto client = app.client();
  const std::string longSeries = "/api/history/series?target=10.0.0.1:443&" + all;
  const std::string daySeries = "/api/history/series?target=10.0.0.1:443&from=1800000000&to=1800086400";
  const auto thirdExport = client.Get("/api/history/export?format=csv&" + all);
  const auto report = client.Get("/api/history/report?" + all);
  const auto series = client.Get(longSeries);
  const auto hours = client.Get("/api/history/hours?target=10.0.0.1:443&" + all);
  const auto shortSeries = client.Get(daySeries);
  const auto heartbeat = client.Get("/api/hb");
  {
    std::lock_guard lock(mu);
    release = true;
    changed.notify_all();
  }
  for (auto& reader : readers) reader.join();

  for (const auto* answer : {&thirdExport, &report, &series, &hours}) {
    ASSERT_TRUE(*answer);
    EXPECT_EQ((*answer)->status, 503);
    EXPECT_EQ((*answer)->body, "busy\n");
  }
  ASSERT_TRUE(shortSeries);
  EXPECT_EQ(shortSeries->status, 200);
  ASSERT_TRUE(heartbeat);
  EXPECT_EQ(heartbeat->status, 204);
  EXPECT_EQ(statuses, (std::vector<int>{200, 200}));
  // Once written, their slots are free again.
  const auto after = client.Get(longSeries);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

}  // namespace
