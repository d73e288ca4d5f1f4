// Artwork: user pictures and the download cache, with loopback stand-ins for
// Steam's image servers and a temporary executable folder.
#include "catalog/art_cache.h"
#include "net/http_client.h"
#include "support/fake_http_server.h"
#include "support/temp_folder.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Begins with a JPEG signature and is padded with 'j' to the wanted size, so tests can set the
// length to the byte. A size below 4 would cut the signature itself.
std::string jpeg(size_t size) {
  std::string bytes = "\xFF\xD8\xFF\xE0";
  bytes.resize(size, 'j');
  return bytes;
}

// Four image servers; each path can be given an answer, the rest are 404.
class ImageServers {
 public:
  struct Answer {
    int status = 200;
    std::string contentType = "image/jpeg";
    std::string body;
  };

  ImageServers() {
    for (int i = 0; i < 4; ++i) {
      auto& fake = fakes_[i];
      fake.server().Get(".*", [this, i](const httplib::Request& req, httplib::Response& res) {
        std::unique_lock lock(mutex_);
        // The server's index followed by the path, as in "2/apps/730/header.jpg". Answers are
        // looked up and requests recorded under this name, before the wait below, so a held
        // request already counts.
        const std::string name = std::to_string(i) + req.path;
        requests_.push_back(name);
        agents_.push_back(req.get_header_value("User-Agent"));
        // Waiting gives the mutex up, so a test can still call requests() and release() while an
        // answer is held.
        held_.wait(lock, [this] { return !hold_; });
        const auto it = answers_.find(name);
        if (it == answers_.end()) {
          res.status = 404;
          return;
        }
        res.status = it->second.status;
        res.set_content(it->second.body, it->second.contentType.c_str());
      });
      fake.start();
      // The %d stays in the address; the cache puts the app id there, as the recorded paths show.
      endpoints.steamImageBases[i] = fake.url("/apps/%d/");
    }
  }
  // Lets go of any handler still held, so that none is left waiting when the members are
  // destroyed.
  ~ImageServers() { release(); }

  void set(const std::string& name, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[name] = std::move(answer);
  }
  void hold() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  void release() {
    {
      // Changed under the lock, so that a handler between testing the flag and going to sleep
      // cannot miss the wake-up.
      std::lock_guard lock(mutex_);
      hold_ = false;
    }
    held_.notify_all();
  }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<std::string> agents() {
    std::lock_guard lock(mutex_);
    return agents_;
  }

  Endpoints endpoints;

 private:
  std::mutex mutex_;
  std::condition_variable held_;
  bool hold_ = false;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> requests_;
  std::vector<std::string> agents_;
  // Declared last and so destroyed first, while the mutex, the condition variable and the maps the
  // handlers use still exist.
  FakeHttpServer fakes_[4];
};

class ArtCacheTest : public ::testing::Test {
 protected:
  // Reads the cache file straight from disk, past ArtCache. The key is the game's id and the kind
  // of picture, as in "cs2_hero"; nullopt means there is no such file.
  std::optional<std::string> cached(const std::string& key) {
    std::ifstream in(folder_.path() / "cache" / "art" / (key + ".img"), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  ImageServers servers_;
  TempFolder folder_;
  const std::unique_ptr<HttpClient> http_ = makeSystemHttpClient();
  // The time ArtCache sees. Tests move it forward to get through a pause without waiting.
  SteadyClock::time_point now_ = SteadyClock::now();
  // Comes after the client, servers, folder and clock because it is built from them, and it is
  // gone before they are.
  ArtCache art_{*http_, servers_.endpoints, folder_.path(), [this] { return now_; }, 2s};
};

// The name is the outer loop and the server the inner one: a card has three names on four servers,
// 12 requests, and a hero two names, 8 requests.
TEST_F(ArtCacheTest, TriesEveryNameOnEveryServerInOrder) {
  EXPECT_FALSE(art_.fetchSteamArt(730, "card"));
  const std::vector<std::string> card = {
      "0/apps/730/library_600x900_2x.jpg", "1/apps/730/library_600x900_2x.jpg", "2/apps/730/library_600x900_2x.jpg",
      "3/apps/730/library_600x900_2x.jpg", "0/apps/730/library_600x900.jpg",    "1/apps/730/library_600x900.jpg",
      "2/apps/730/library_600x900.jpg",    "3/apps/730/library_600x900.jpg",    "0/apps/730/header.jpg",
      "1/apps/730/header.jpg",             "2/apps/730/header.jpg",             "3/apps/730/header.jpg",
  };
  EXPECT_EQ(servers_.requests(), card);
  for (const auto& agent : servers_.agents()) EXPECT_EQ(agent, "Mozilla/5.0 OSPRELL-LinkWeft");

  EXPECT_FALSE(art_.fetchSteamArt(0, "hero"));
  const auto all = servers_.requests();
  // The record keeps growing over the test, so the 12 card requests are skipped. App id 0 is asked
  // for like any other.
  const std::vector<std::string> hero(all.begin() + 12, all.end());
  EXPECT_EQ(hero, (std::vector<std::string>{"0/apps/0/library_hero.jpg", "1/apps/0/library_hero.jpg",
                                            "2/apps/0/library_hero.jpg", "3/apps/0/library_hero.jpg",
                                            "0/apps/0/header.jpg", "1/apps/0/header.jpg", "2/apps/0/header.jpg",
                                            "3/apps/0/header.jpg"}));
}

// Servers 0 to 2 each fail for one reason: 900 bytes is too short, status 500, and a body that is
// no picture. Server 3 is taken at 1001 bytes although it says text/html, so the bytes decide and
// not the declared type. Four requests mean that header.jpg was not tried.
TEST_F(ArtCacheTest, AcceptsOnlyPicturesOverAThousandBytes) {
  servers_.set("0/apps/570/library_hero.jpg", {200, "image/jpeg", jpeg(900)});
  servers_.set("1/apps/570/library_hero.jpg", {500, "image/jpeg", jpeg(5000)});
  servers_.set("2/apps/570/library_hero.jpg", {200, "text/html", "<html>" + std::string(5000, ' ')});
  servers_.set("3/apps/570/library_hero.jpg", {200, "text/html", jpeg(1001)});
  EXPECT_EQ(art_.fetchSteamArt(570, "hero"), jpeg(1001));
  EXPECT_EQ(servers_.requests().size(), 4u);
}

TEST_F(ArtCacheTest, LongPicturesAreCutAtEightMebibytes) {
  // 5000 bytes over the limit of 8 << 20 = 8388608. The picture is cut there and still returned,
  // not refused.
  servers_.set("0/apps/730/library_hero.jpg", {200, "image/jpeg", jpeg((8 << 20) + 5000)});
  const auto bytes = art_.fetchSteamArt(730, "hero");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), size_t(8 << 20));
}

TEST_F(ArtCacheTest, FailedDownloadPausesForTwoMinutes) {
  art_.prefetchArt("cs2", 730, "hero");
  // Two hero names on four servers, all 404.
  EXPECT_EQ(servers_.requests().size(), 8u);
  now_ += 119s;
  art_.prefetchArt("cs2", 730, "hero");
  EXPECT_EQ(servers_.requests().size(), 8u);
  art_.prefetchArt("cs2", 730, "card");  // another key is not paused
  // The card's three names on four servers add 12 to the 8 before.
  EXPECT_EQ(servers_.requests().size(), 20u);

  servers_.set("2/apps/730/header.jpg", {200, "image/png", jpeg(3000)});
  // Now exactly 120 s after the failure, where the pause is over. Four misses for
  // library_hero.jpg, then header.jpg on servers 0, 1 and 2 make 7 requests: 20 + 7 = 27.
  now_ += 1s;
  art_.prefetchArt("cs2", 730, "hero");
  EXPECT_EQ(servers_.requests().size(), 27u);
  EXPECT_EQ(cached("cs2_hero"), jpeg(3000));
  art_.prefetchArt("cs2", 730, "hero");  // cached now: nothing more
  EXPECT_EQ(servers_.requests().size(), 27u);
}

TEST_F(ArtCacheTest, OneDownloadPerKeyAtATime) {
  servers_.set("0/apps/730/library_hero.jpg", {200, "image/jpeg", jpeg(2000)});
  // The first download is held inside its request, and the loop below waits until that request has
  // arrived, so the second call is sure to fall within the download.
  servers_.hold();
  std::thread first([this] { art_.prefetchArt("cs2", 730, "hero"); });
  while (servers_.requests().empty()) std::this_thread::sleep_for(1ms);
  art_.prefetchArt("cs2", 730, "hero");  // returns at once: the download is under way
  EXPECT_EQ(servers_.requests().size(), 1u);
  servers_.release();
  first.join();
  EXPECT_EQ(servers_.requests().size(), 1u);
  EXPECT_EQ(cached("cs2_hero"), jpeg(2000));
}

// The route, through the whole program.
class ArtRoute : public ::testing::Test {
 protected:
  ArtRoute() {
    AppOptions options = TestApp::offlineOptions();
    options.endpoints.steamImageBases = servers_.endpoints.steamImageBases;
    options.exeFolder = folder_.path();
    app_ = std::make_unique<TestApp>(options);
  }

  httplib::Result get(const std::string& path, const httplib::Headers& headers = {}) {
    return app_->client().Get(path.c_str(), headers);
  }

  // Waits for the background downloads to settle.
  void settle(size_t requests) {
    // Waits up to 2000 rounds for the wanted count, then 50 ms more, in which the last answer can
    // be stored and an unwanted request would show. settle(0) is the 50 ms alone.
    for (int i = 0; i < 2000 && servers_.requests().size() < requests; ++i) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);
  }

  ImageServers servers_;
  TempFolder folder_;
  // Declared last, so that the program ends before the servers and the folder it uses.
  std::unique_ptr<TestApp> app_;
};

TEST_F(ArtRoute, UserPicturesByExtensionThenKeyBeforeBareId) {
  struct Case {
    std::vector<std::string> files;
    std::string query;
    std::string served;
    std::string type;
  };
  // The extension decides first: cs2.jpg wins over cs2_card.png. Within one extension the name
  // with the key wins. Without k, or with a k in the wrong case such as HERO, the key is card. A
  // .gif is passed over.
  const Case cases[] = {
      {{"cs2.png"}, "", "cs2.png", "image/png"},
      {{"cs2.jpg", "cs2_card.png"}, "", "cs2.jpg", "image/jpeg"},
      {{"cs2.jpg", "cs2_card.jpg"}, "", "cs2_card.jpg", "image/jpeg"},
      {{"cs2_card.jpeg", "cs2.png"}, "", "cs2_card.jpeg", "image/jpeg"},
      {{"cs2_hero.webp", "cs2_card.webp"}, "?k=hero&r=3", "cs2_hero.webp", "image/webp"},
      {{"cs2_hero.webp", "cs2_card.webp"}, "?k=HERO", "cs2_card.webp", "image/webp"},
      {{"cs2.gif", "cs2.webp"}, "", "cs2.webp", "image/webp"},
  };
  for (const auto& c : cases) {
    // Pictures of the case before would interfere: cs2_card.webp from the sixth would be served
    // ahead of cs2.webp in the seventh.
    std::filesystem::remove_all(folder_.path() / "art");
    for (const auto& file : c.files) folder_.write("art/" + file, "picture " + file);
    auto result = get("/art/cs2" + c.query);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200) << c.served;
    EXPECT_EQ(result->body, "picture " + c.served);
    EXPECT_EQ(result->get_header_value("Content-Type"), c.type);
  }
  folder_.write("art/valorant.jpg", "picture valorant");
  // The id is what follows the last slash.
  EXPECT_EQ(get("/art/deep/path/valorant")->body, "picture valorant");
  EXPECT_TRUE(servers_.requests().empty());
}

TEST_F(ArtRoute, UserPicturesAreStaticFiles) {
  folder_.write("art/lol.png", "0123456789");
  auto whole = get("/art/lol");
  ASSERT_TRUE(whole);
  const std::string modified = whole->get_header_value("Last-Modified");
  // An HTTP date has a fixed width of 29 characters.
  EXPECT_EQ(modified.size(), 29u) << modified;
  EXPECT_EQ(modified.substr(modified.size() - 4), " GMT");

  auto notModified = get("/art/lol", {{"If-Modified-Since", modified}});
  EXPECT_EQ(notModified->status, 304);
  EXPECT_EQ(notModified->body, "");
  // The file is newer than this date, so it is sent whole; a date that cannot be read is ignored.
  // The same old date in If-Unmodified-Since fails the condition with 412.
  EXPECT_EQ(get("/art/lol", {{"If-Modified-Since", "Sun, 06 Nov 1994 08:49:37 GMT"}})->status, 200);
  EXPECT_EQ(get("/art/lol", {{"If-Modified-Since", "yesterday"}})->status, 200);
  EXPECT_EQ(get("/art/lol", {{"If-Unmodified-Since", "Sun, 06 Nov 1994 08:49:37 GMT"}})->status, 412);

  // Both ends of a range count: 2-4 is three bytes of the ten.
  auto part = get("/art/lol", {{"Range", "bytes=2-4"}});
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, "234");
  EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 2-4/10");
  auto current = get("/art/lol", {{"Range", "bytes=2-4"}, {"If-Range", modified}});
  EXPECT_EQ(current->status, 206);
  // The file has changed since the If-Range date, so the range is dropped and the whole file comes
  // with 200.
  auto outdated = get("/art/lol", {{"Range", "bytes=2-4"}, {"If-Range", "Sun, 06 Nov 1994 08:49:37 GMT"}});
  EXPECT_EQ(outdated->status, 200);
  EXPECT_EQ(outdated->body, "0123456789");
}

TEST_F(ArtRoute, PathLikeIdsAreNotFound) {
  // Files that only these ids would reach; on Windows they would reach
  // beyond the folder.
  folder_.write("art/..jpg", "id .");
  folder_.write("art/...jpg", "id ..");
  folder_.write("art/cs2", "id cs2 with a NUL");
  // Big enough to be served for cs2, so an id cut short at its NUL byte would find this file or
  // the one above.
  folder_.write("cache/art/cs2_card.img", jpeg(2000));
  // The escapes stand for a backslash, a colon and a NUL byte.
  for (const char* path : {"/art/..", "/art/.", "/art/a%5C..%5Cx", "/art/c%3Ax", "/art/cs2%00"}) {
    auto result = get(path);
    ASSERT_TRUE(result) << path;
    EXPECT_EQ(result->status, 404) << path;
    EXPECT_EQ(result->body, "404 page not found\n");
  }
  EXPECT_TRUE(servers_.requests().empty());
}

TEST_F(ArtRoute, MissingPictureIsDownloadedForTheNextRequest) {
  servers_.set("1/apps/730/library_hero.jpg", {200, "text/html", jpeg(4000)});
  servers_.hold();
  auto first = get("/art/cs2?k=hero");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 404);
  settle(1);
  // Asked while the download is held: still 404, and the count of two requests below shows that no
  // second download began.
  auto during = get("/art/cs2?k=hero");
  EXPECT_EQ(during->status, 404);
  servers_.release();
  settle(2);
  EXPECT_EQ(servers_.requests(),
            (std::vector<std::string>{"0/apps/730/library_hero.jpg", "1/apps/730/library_hero.jpg"}));

  auto after = get("/art/cs2?k=hero");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
  EXPECT_EQ(after->body, jpeg(4000));
  // Read from the picture's bytes; the image server had called it text/html.
  EXPECT_EQ(after->get_header_value("Content-Type"), "image/jpeg");
  EXPECT_EQ(after->get_header_value("Cache-Control"), "max-age=86400");
  EXPECT_EQ(after->get_header_value("Content-Security-Policy"), "sandbox");
  EXPECT_EQ(servers_.requests().size(), 2u);
}

TEST_F(ArtRoute, SmallCacheFileStaysMissingAndGamesWithoutArtStartNothing) {
  // Exactly 1000 bytes is still too small, as a picture must be over a thousand.
  folder_.write("cache/art/r6_card.img", jpeg(1000));
  EXPECT_EQ(get("/art/r6")->status, 404);
  EXPECT_EQ(get("/art/valorant")->status, 404);
  EXPECT_EQ(get("/art/unknown")->status, 404);
  // Gives an unwanted download 50 ms to show itself.
  settle(0);
  EXPECT_TRUE(servers_.requests().empty());

  // The 8 signature bytes and 1000 more make 1008, over the limit. Bytes 1 to 3 of the signature
  // spell PNG, which the range request below reads.
  folder_.write("cache/art/r6_card.img", std::string("\x89PNG\r\n\x1A\n", 8) + std::string(1000, 'p'));
  auto served = get("/art/r6");
  EXPECT_EQ(served->status, 200);
  EXPECT_EQ(served->get_header_value("Content-Type"), "image/png");
  auto part = get("/art/r6", {{"Range", "bytes=1-3"}});
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, "PNG");
}

}  // namespace
