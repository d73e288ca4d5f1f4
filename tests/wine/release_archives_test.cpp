// The release archives scripts/release packed from these builds: each is whole
// by its checksum, holds what a player needs, and its program, started from
// the unpacked folder in demo mode, serves the page, names its version and quits.
#include "support/temp_folder.h"
#include "support/test_network.h"
#include "version.h"
#include "wine/wine_executable.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string dist = LINKWEFT_DIST;
const std::string version(linkweftVersion);
const std::string top = "linkweft-" + version;

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

class ReleaseArchives : public WineExecutable {
 protected:
  // Checks the archive against its sums file and unpacks it into folder_.
  void unpack(const std::string& name, const std::string& unpackCommand) {
    const std::string archive = dist + "/" + name;
    ASSERT_TRUE(fs::exists(archive)) << archive << " is missing: run scripts/release";
    ASSERT_TRUE(TestNetwork::command("cd '" + dist + "' && sha256sum --quiet --check '" + name + ".sha256'"))
        << name << " does not match its checksum";
    ASSERT_TRUE(TestNetwork::command("cd '" + folder_.path().string() + "' && " + unpackCommand + " '" + archive + "'"));
  }

  void expectFiles(const std::vector<std::string>& names) {
    for (const auto& name : names) EXPECT_TRUE(fs::is_regular_file(folder_.path() / top / name)) << name;
  }

  // Starts the unpacked program in demo mode and checks what it serves; quits it.
  void runAndQuit(const std::vector<std::string>& command, const std::string& os) {
    ChildProcess& app = run({"LINKWEFT_DEMO=1"}, command);
    const int port = bannerPort(app);
    ASSERT_GT(port, 0);
    inside([&] {
      const auto page = get(port, "/");
      ASSERT_TRUE(page);
      EXPECT_EQ(page->status, 200);
      EXPECT_NE(page->body.find("<meta name=\"linkweft-version\" content=\"" + version + "\">"), std::string::npos);
      const auto info = get(port, "/api/info");
      ASSERT_TRUE(info);
      const auto answer = nlohmann::json::parse(info->body);
      EXPECT_EQ(answer["version"], version);
      EXPECT_EQ(answer["os"], os);
      const auto quit = get(port, "/api/quit");
      ASSERT_TRUE(quit);
      EXPECT_EQ(quit->body, "\"bye\"\n");
    });
    const auto status = app.waitExit(30s);
    ASSERT_TRUE(status) << "still running after quit";
    EXPECT_EQ(*status, 0);
  }

  const std::vector<std::string> commonLicences = {
      "licenses/Vazirmatn-font.txt", "licenses/JetBrains-Mono-font.txt", "licenses/cpp-httplib.txt",
      "licenses/nlohmann-json.txt"};
  TempFolder folder_;
};

TEST_F(ReleaseArchives, WindowsZipRunsUnderWineFromItsFolder) {
  unpack("linkweft-" + version + "-windows-x64.zip", "unzip -q");
  expectFiles(commonLicences);
  expectFiles({"linkweft.exe", "README.txt", "licenses/SQLite.txt", "licenses/mingw-w64-runtime-and-winpthreads.txt",
               "licenses/GCC-runtime-library-exception.txt"});
  const std::string readme = readFile(folder_.path() / top / "README.txt");
  EXPECT_NE(readme.find("LinkWeft " + version + " for Windows"), std::string::npos);
  EXPECT_NE(readme.find("لینک‌وفت " + version), std::string::npos);
  EXPECT_NE(readFile(folder_.path() / top / "licenses/GCC-runtime-library-exception.txt").find("GCC RUNTIME LIBRARY EXCEPTION"),
            std::string::npos);
  runAndQuit({"/usr/bin/wine", (folder_.path() / top / "linkweft.exe").string()}, "windows");
}

TEST_F(ReleaseArchives, LinuxTarballRunsFromItsFolderAndNamesItsDebianPackages) {
  unpack("linkweft-" + version + "-linux-x64.tar.gz", "tar -xzf");
  expectFiles(commonLicences);
  expectFiles({"linkweft", "README.txt", "debian-packages.txt"});
  // One "package (>= version)" a line, every one installed here, where the program runs.
  const std::string packages = readFile(folder_.path() / top / "debian-packages.txt");
  std::istringstream lines(packages);
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, std::regex(R"(([a-z0-9][a-z0-9+.-]+) \(>= \S+\))"))) << line;
    names.push_back(match[1]);
    EXPECT_TRUE(TestNetwork::command("dpkg-query -W '" + names.back() + "' >/dev/null")) << names.back();
  }
  for (const char* needed : {"libc6", "libcurl4", "libsqlite3-0", "libstdc++6"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), needed), names.end()) << needed << " missing from\n" << packages;
  }
  runAndQuit({(folder_.path() / top / "linkweft").string()}, "linux");
}

}  // namespace
