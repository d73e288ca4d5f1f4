// The caches beside the executable when its folder is read-only or the disk is
// full: the relay list and the artwork still come from the network, the last
// good cache file stays as it was, and no half-written file is left behind.
// Each case mounts a small file system in a mount namespace of its own thread.
#include "support/fake_http_server.h"
#include "support/own_mounts.h"
#include "support/temp_folder.h"
#include "support/test_app.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string oldConfig =
    R"J({"pops":{"fra":{"desc":"Frankfurt (Germany)","relays":[{"ipv4":"10.0.0.1"}]}}})J";
const std::string newConfig =
    R"J({"pops":{"ams":{"desc":"Amsterdam","relays":[{"ipv4":"10.0.0.2"}]}}})J";

std::string picture() {
  std::string bytes = "\xFF\xD8\xFF\xE0";
  bytes.resize(5000, 'j');
  return bytes;
}

void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> filesBelow(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class CacheFiles : public ::testing::Test {
 protected:
  CacheFiles() {
    steam_.server().Get("/ISteamApps/GetSDRConfig/v1/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(newConfig, "application/json");
    });
    steam_.start();
    images_.server().Get("/apps/730/library_600x900_2x.jpg", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(picture(), "image/jpeg");
    });
    images_.start();
  }

  // The whole program with its executable folder on the file system that
  // prepare has made, then the checks.
  void check(const std::function<void(const fs::path&)>& prepare) {
    const fs::path exe = folder_.path() / "exe";
    fs::create_directories(exe);
    std::string why;
    const bool ran = withOwnMounts(
        [&] {
          ASSERT_EQ(mount("tmpfs", exe.c_str(), "tmpfs", 0, "size=256k"), 0);
          writeFile(exe / "cache" / "sdr_730.json", oldConfig);
          prepare(exe);
          const auto before = filesBelow(exe);

          AppOptions options = TestApp::offlineOptions();
          options.endpoints.steamApiBase = steam_.url("");
          options.endpoints.steamImageBases = {images_.url("/apps/%d/")};
          options.exeFolder = exe;
          options.keepHistory = false;  // the history's own faults are tested on their own
          {
            TestApp app(options);
            auto client = app.client();
            const auto regions = nlohmann::json::parse(client.Get("/api/gt/regions?game=cs2")->body);
            EXPECT_EQ(regions["source"], "live");
            ASSERT_EQ(regions["regions"].size(), 1u);
            EXPECT_EQ(regions["regions"][0]["name"], "Amsterdam");

            // The first request starts the download; the picture is served once it is in.
            EXPECT_EQ(client.Get("/art/cs2")->status, 404);
            auto art = client.Get("/art/cs2");
            for (int i = 0; i < 100 && art && art->status != 200; ++i) {
              std::this_thread::sleep_for(50ms);
              art = client.Get("/art/cs2");
            }
            ASSERT_TRUE(art);
            EXPECT_EQ(art->status, 200);
            EXPECT_EQ(art->body, picture());
            EXPECT_EQ(art->get_header_value("Content-Type"), "image/jpeg");
          }
          EXPECT_EQ(readFile(exe / "cache" / "sdr_730.json"), oldConfig);
          EXPECT_EQ(filesBelow(exe), before);
          umount(exe.c_str());
        },
        why);
    if (!ran) GTEST_SKIP() << why;
  }

  FakeHttpServer steam_;
  FakeHttpServer images_;
  TempFolder folder_;
};

TEST_F(CacheFiles, AReadOnlyFolderKeepsItsCacheAndTheNetworkStillAnswers) {
  check([](const fs::path& exe) {
    ASSERT_EQ(mount(nullptr, exe.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    EXPECT_FALSE(std::ofstream(exe / "probe"));
  });
}

TEST_F(CacheFiles, AFullDiskKeepsItsCacheAndTheNetworkStillAnswers) {
  check([](const fs::path& exe) {
    fillUp(exe);
    EXPECT_FALSE(std::ofstream(exe / "probe") << std::string(8192, 'x') << std::flush);
    fs::remove(exe / "probe");
  });
}

}  // namespace
