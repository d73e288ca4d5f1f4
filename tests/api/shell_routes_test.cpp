// The application shell over HTTP: routing, the guard, the page, lifecycle routes.
#include "shell/font_files.h"
#include "shell/icon_file.h"
#include "shell/page.h"
#include "support/test_app.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// Routes match by exact path. "/favicon.ico/" and "/api/state/" differ from served paths by just a
// trailing slash and still fall through to the page, with status 200 and not 404.
TEST(ShellRoutes, EveryUnclaimedPathAndMethodGetsThePage) {
  TestApp app;
  auto client = app.client();
  for (const char* path : {"/", "/favicon.ico/", "/index.html", "/api/state/", "/api/nothing"}) {
    // A Result holds its response in a unique_ptr and can't be copied, so the answers are moved in
    // one at a time. A braced list would need copies.
    std::vector<httplib::Result> results;
    results.push_back(client.Get(path));
    results.push_back(client.Post(path, "{}", "application/json"));
    results.push_back(client.Delete(path));
    for (const auto& result : results) {
      // True when a response came at all, whatever its status. It must stop the test on failure,
      // as the arrows below would follow a null pointer.
      ASSERT_TRUE(result) << path;
      EXPECT_EQ(result->status, 200) << path;
      EXPECT_EQ(result->get_header_value("Content-Type"), "text/html; charset=utf-8");
      EXPECT_EQ(result->body, pageDocument()) << path;
    }
  }
  const std::string page(pageDocument());
  // Searching backwards from position 0 can match only at the start, so this is a starts-with
  // test: 0 if the page begins so, npos otherwise.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find("lang=\"fa\" dir=\"rtl\""), std::string::npos);
  EXPECT_EQ(page.find("@include"), std::string::npos);
}

TEST(ShellRoutes, FaviconIsTheProgramsIcon) {
  TestApp app;
  auto client = app.client();
  const std::string_view icon = iconFile();
  // An ICO header: reserved 0, type 1, then at least one image.
  ASSERT_GT(icon.size(), 6u);
  // The length is given because the literal begins with a zero byte. Built from the pointer alone,
  // the view would be empty.
  EXPECT_EQ(icon.substr(0, 4), std::string_view("\0\0\1\0", 4));
  // The image count is a 16-bit little-endian number: bytes 3 and 0 give 3, bytes 0 and 1 give
  // 256. Without the casts a byte above 127 could come out negative where char is signed. The size
  // check above makes both indexes valid.
  EXPECT_GT(static_cast<unsigned char>(icon[4]) + 256 * static_cast<unsigned char>(icon[5]), 0);
  auto result = client.Get("/favicon.ico");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->get_header_value("Content-Type"), "image/x-icon");
  // Compared whole, but not printed: 43 kB of icon helps no one reading a failure.
  EXPECT_TRUE(result->body == icon) << result->body.size() << " bytes, not the icon's " << icon.size();
}

TEST(ShellRoutes, FontsAreServedAsWoff2ToBeKeptForAYear) {
  TestApp app;
  auto client = app.client();
  for (const char* name : {"vazirmatn-arabic-300-normal.woff2", "vazirmatn-latin-800-normal.woff2",
                           "jetbrains-mono-latin-600-normal.woff2"}) {
    const auto bytes = fontFile(name);
    ASSERT_TRUE(bytes) << name;
    // The four signature bytes that open a WOFF2 file.
    EXPECT_EQ(bytes->substr(0, 4), "wOF2") << name;
    auto result = client.Get(std::string("/fonts/") + name);
    ASSERT_TRUE(result) << name;
    EXPECT_EQ(result->status, 200) << name;
    EXPECT_EQ(result->get_header_value("Content-Type"), "font/woff2") << name;
    // 365 * 24 * 3600 = 31536000 seconds. With "immutable" a browser doesn't ask again within that
    // year, so changed bytes under an old name would not reach those who hold the font.
    EXPECT_EQ(result->get_header_value("Cache-Control"), "max-age=31536000, immutable") << name;
    EXPECT_EQ(result->body, *bytes) << name;
  }
  // Only the font files themselves, by their exact names.
  for (const char* path : {"/fonts/", "/fonts/nothing.woff2", "/fonts/LICENSE-Vazirmatn.txt",
                           "/fonts/x/vazirmatn-latin-400-normal.woff2", "/fonts/vazirmatn-latin-400-normal.woff2/"}) {
    auto result = client.Get(path);
    ASSERT_TRUE(result) << path;
    EXPECT_EQ(result->status, 404) << path;
    // An absent header reads as an empty string, so this demands that a 404 carries no caching
    // rule, least of all the year given to fonts.
    EXPECT_EQ(result->get_header_value("Cache-Control"), "") << path;
  }
  // The page takes them from here and names no other address (but SVG's namespace).
  const std::string page(pageDocument());
  EXPECT_NE(page.find("url(/fonts/vazirmatn-arabic-400-normal.woff2)"), std::string::npos);
  EXPECT_EQ(page.find("https://"), std::string::npos);
  for (auto at = page.find("http://"); at != std::string::npos; at = page.find("http://", at + 1)) {
    // 26 is the length of the namespace address, so only that prefix is compared. The 40
    // characters printed on failure show what follows it.
    EXPECT_EQ(page.compare(at, 26, "http://www.w3.org/2000/svg"), 0) << page.substr(at, 40);
  }
}

// The paths under src/web that a module imports ("from '../core/dom.js'").
std::vector<std::string> importsOf(const std::string& name, std::string_view source) {
  // Matches relative paths in single quotes after "from", beginning with ./ or ../. Imports
  // written with double quotes, without "from" or through import() are not followed, so modules
  // reached only that way would go unchecked. Static, so the pattern is compiled once.
  static const std::regex fromClause(R"(from '(\.\.?/[^']+)')");
  std::vector<std::string> found;
  // The iterators below point into this string, so it has to live as long as the loop.
  const std::string text(source);
  for (std::sregex_iterator it(text.begin(), text.end(), fromClause), end; it != end; ++it) {
    // Keeps the trailing slash: "views/dashboard.js" gives "views/". For "main.js" rfind returns
    // npos, npos + 1 wraps to 0, and the folder is empty.
    std::string folder = name.substr(0, name.rfind('/') + 1);
    std::string target = (*it)[1].str();
    // Each leading "../" takes one folder off. From "views/dashboard.js", "../core/dom.js" turns
    // "views/" into "" and the target into "core/dom.js", which join to "core/dom.js".
    while (target.rfind("../", 0) == 0) {
      // The search starts at size - 2 to skip the folder's own trailing slash: in "a/b/" it finds
      // the slash at 1, and "a/" remains. Below two characters the subtraction would wrap around,
      // so that case is taken out first and the folder becomes empty.
      const auto parent = folder.size() < 2 ? std::string::npos : folder.rfind('/', folder.size() - 2);
      folder.erase(parent == std::string::npos ? 0 : parent + 1);
      target.erase(0, 3);
    }
    if (target.rfind("./", 0) == 0) target.erase(0, 2);
    found.push_back(folder + target);
  }
  return found;
}

TEST(ShellRoutes, ScriptModulesAreServedAsJavaScriptThatIsAlwaysAskedForAgain) {
  TestApp app;
  auto client = app.client();
  // The page loads one entry module; its one script of its own runs before
  // the modules arrive (the first heartbeats, one more load if a module fails).
  const std::string page(pageDocument());
  EXPECT_NE(page.find("<script type=\"module\" src=\"/js/main.js\"></script>"), std::string::npos);
  const size_t own = page.find("<script>");
  ASSERT_NE(own, std::string::npos);
  const std::string script = page.substr(own, page.find("</script>", own) - own);
  EXPECT_NE(script.find("fetch('/api/hb?page=' + linkweftPage"), std::string::npos) << script;
  EXPECT_EQ(page.find("<script>", own + 1), std::string::npos);

  // Every module the entry reaches is served, and names no outside address.
  std::set<std::string> seen;
  std::vector<std::string> queue = {"main.js"};
  while (!queue.empty()) {
    const std::string name = queue.back();
    queue.pop_back();
    if (!seen.insert(name).second) continue;
    const auto bytes = pageModule(name);
    ASSERT_TRUE(bytes) << name << " is imported but not embedded";
    auto result = client.Get("/js/" + name);
    ASSERT_TRUE(result) << name;
    EXPECT_EQ(result->status, 200) << name;
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/javascript; charset=utf-8") << name;
    EXPECT_EQ(result->get_header_value("Cache-Control"), "no-cache") << name;
    EXPECT_EQ(result->body, *bytes) << name;
    EXPECT_EQ(bytes->find("https://"), std::string::npos) << name;
    for (auto at = bytes->find("http://"); at != std::string::npos; at = bytes->find("http://", at + 1)) {
      EXPECT_EQ(bytes->compare(at, 26, "http://www.w3.org/2000/svg"), 0) << name << ": " << bytes->substr(at, 40);
    }
    for (const auto& imported : importsOf(name, *bytes)) queue.push_back(imported);
  }
  for (const char* name : {"core/dom.js", "rules/route.js", "text/i18n.js", "views/dashboard.js"}) {
    EXPECT_TRUE(seen.count(name)) << name;
  }

  // Only the modules themselves, by their exact paths; other files of the page and
  // anything that climbs out of the folder are not found.
  for (const char* path : {"/js/", "/js/nothing.js", "/js/core/", "/js/core", "/js/main.js/", "/js/Main.js",
                           "/js/index.html", "/js/style.css", "/js/fonts/vazirmatn-latin-400-normal.woff2",
                           "/js/../main.js", "/js/core/../main.js", "/js/%2e%2e/main.js", "/js/./main.js",
                           "/js//main.js", "/js/main.js%00", "/js/..%2fCMakeLists.txt"}) {
    auto result = client.Get(path);
    ASSERT_TRUE(result) << path;
    EXPECT_EQ(result->status, 404) << path;
    EXPECT_EQ(result->get_header_value("Cache-Control"), "") << path;
  }
}

TEST(ShellRoutes, AnyMethodReachesTheSameHandler) {
  TestApp app;
  auto client = app.client();
  std::vector<httplib::Result> results;
  // The bodies and their types differ as well as the methods, and none of it may change the
  // answer.
  results.push_back(client.Get("/api/speedsources"));
  results.push_back(client.Post("/api/speedsources", "", "text/plain"));
  results.push_back(client.Put("/api/speedsources", "x", "text/plain"));
  results.push_back(client.Options("/api/speedsources"));
  for (const auto& result : results) {
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(result->body, "[\"Cloudflare\",\"Hetzner (DE)\",\"OVH (FR)\",\"Linode (DE)\"]\n");
  }
}

TEST(ShellRoutes, ForeignHostsAndOriginsAreRefused) {
  TestApp app;
  const std::string port = std::to_string(app.port());
  struct Case {
    const char* name;
    // Empty headers leave the client to fill in its own Host and to send no Origin.
    httplib::Headers headers;
    int status;
  };
  const Case cases[] = {
      {"own address", {}, 200},
      {"localhost", {{"Host", "localhost:" + port}}, 200},
      {"same-origin page", {{"Origin", "http://127.0.0.1:" + port}}, 200},
      {"localhost page", {{"Origin", "http://localhost:" + port}}, 200},
      {"rebound name", {{"Host", "evil.example:" + port}}, 403},
      {"other port", {{"Host", "127.0.0.1:1"}}, 403},
      {"cross-site page", {{"Origin", "http://evil.example"}}, 403},
      {"opaque origin", {{"Origin", "null"}}, 403},
  };
  // The connection goes to the program in each case; only the headers differ. A browser puts the
  // name it was given into Host even if that name resolves to loopback, so the address reached
  // proves nothing, and the port must match too.
  for (const auto& c : cases) {
    auto client = app.client();
    auto result = client.Get("/api/speedsources", c.headers);
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ(result->status, c.status) << c.name;
  }
  // A refused request never reaches its handler.
  auto client = app.client();
  // Only the arrival of an answer is checked here. Whether the quit took effect shows in the exit
  // status.
  ASSERT_TRUE(client.Get("/api/quit", {{"Origin", "http://evil.example"}}));
  // An accepted quit also leaves the status at -1 for a moment, so looking at once would prove
  // nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(app.exitStatus(), -1);
}

TEST(ShellRoutes, OversizedAndMalformedRequestsAreAnsweredAndTheServerLivesOn) {
  TestApp app;
  auto client = app.client();
  // 1048577 bytes, one more than 1 MiB.
  auto big = client.Post("/api/speedsources", std::string((1 << 20) + 1, 'x'), "application/json");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 413);

  httplib::Client raw("127.0.0.1", app.port());
  // Any status will do for these paths. What counts is that each gets an answer and that the
  // request after the loop still works.
  for (const char* path : {"/%zz", "/%00", "/api/speed?src=%", "/../../etc/passwd"}) {
    auto result = raw.Get(path);
    ASSERT_TRUE(result) << path;
  }
  auto after = client.Get("/api/speedsources");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

TEST(ShellRoutes, RangesNeverCutJsonAnswersOrThePage) {
  TestApp app;
  auto client = app.client();
  const std::string whole = client.Get("/api/speedsources")->body;
  ASSERT_GT(whole.size(), 10u);
  // A prefix, an open end, a suffix, two parts and a range past the end of the short sources list.
  // The last would normally draw a 416, so a 200 there shows the header is ignored.
  for (const char* range : {"bytes=0-3", "bytes=2-", "bytes=-5", "bytes=0-1,4-6", "bytes=5000-6000"}) {
    for (const char* path : {"/api/speedsources", "/api/games", "/api/st/state", "/"}) {
      auto result = client.Get(path, {{"Range", range}});
      ASSERT_TRUE(result) << path << " " << range;
      EXPECT_EQ(result->status, 200) << path << " " << range;
      EXPECT_FALSE(result->has_header("Content-Range")) << path << " " << range;
      if (std::string(path) == "/") {
        EXPECT_EQ(result->body, pageDocument());
      } else {
        // A cut answer would not parse: the first four bytes of the sources list are ["Cl. accept
        // only validates and reports false where parse would throw.
        EXPECT_TRUE(nlohmann::json::accept(result->body)) << path << " " << range << ": " << result->body;
      }
    }
    EXPECT_EQ(client.Get("/api/speedsources", {{"Range", range}})->body, whole);
  }
}

TEST(ShellRoutes, AnswersAreNeverCompressedEvenForABrowserThatAccepts) {
  TestApp app;
  auto client = app.client();
  // Otherwise the client could decode a compressed body before the comparison below sees it.
  client.set_decompress(false);
  const httplib::Headers browser = {{"Accept-Encoding", "gzip, deflate, br, zstd"}};
  for (const char* path : {"/", "/js/main.js", "/api/speedsources", "/api/games", "/api/state"}) {
    const auto plain = client.Get(path);
    const auto asked = client.Get(path, browser);
    ASSERT_TRUE(plain && asked) << path;
    EXPECT_EQ(asked->status, 200) << path;
    EXPECT_FALSE(asked->has_header("Content-Encoding")) << path;
    EXPECT_EQ(asked->get_header_value("Content-Type"), plain->get_header_value("Content-Type")) << path;
    if (std::string(path) == "/") {
      EXPECT_TRUE(asked->body == pageDocument()) << "the page as it is";
    }
  }
}

TEST(ShellRoutes, HeartbeatGoodbyeAndQuit) {
  TestApp app;
  auto client = app.client();
  for (const char* path : {"/api/hb", "/api/bye"}) {
    auto result = client.Post(path, "", "text/plain");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 204);
    EXPECT_EQ(result->body, "");
  }
  auto quit = client.Get("/api/quit");
  ASSERT_TRUE(quit);
  EXPECT_EQ(quit->body, "\"bye\"\n");
  EXPECT_EQ(app.exitStatus(), -1);  // the answer leaves first
  // Long enough for the delayed exit, which takes the status from -1, still running, to 0.
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  EXPECT_EQ(app.exitStatus(), 0);
}

}  // namespace
