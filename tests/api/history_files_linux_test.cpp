// The history on a folder it cannot write and on a full disk: the program
// runs on with its live figures, the status says why history is off, and
// nothing already stored is lost. Each case mounts a small file system in a
// mount namespace of its own thread.
#include "history/history.h"
#include "support/own_mounts.h"
#include "support/temp_folder.h"
#include "support/test_app.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

RunRecord run(int64_t ended, size_t stateBytes = 10) {
  return {"game", "cs2", ended - 5, ended, false, "Frankfurt 42 ms", R"({"pad":")" + std::string(stateBytes, 'p') + "\"}"};
}

TEST(HistoryFiles, AReadOnlyFolderLeavesHistoryOffAndTheLabRunning) {
  TempFolder folder;
  const fs::path exe = folder.path() / "exe";
  fs::create_directories(exe);
  std::string why;
  const bool ran = withOwnMounts(
      [&] {
        ASSERT_EQ(mount("tmpfs", exe.c_str(), "tmpfs", MS_RDONLY, "size=256k"), 0);
        AppOptions options = TestApp::offlineOptions();
        options.exeFolder = exe;
        options.demoMode = true;
        {
          TestApp app(options);
          auto client = app.client();
          json status;
          for (int i = 0; i < 200 && (status.empty() || status.value("error", "") == "starting"); ++i) {
            std::this_thread::sleep_for(10ms);
            status = json::parse(client.Get("/api/history/status")->body);
          }
          EXPECT_EQ(status, json::parse(R"({"on":false,"error":"read-only","bytes":0,"since":0})"));
          EXPECT_EQ(client.Get("/api/history/runs")->status, 503);
          // The lab measures as ever.
          client.Post("/api/pre/start", R"({"game":"cs2","secs":10})", "application/json");
          std::this_thread::sleep_for(1500ms);
          client.Post("/api/pre/stop", "", "application/json");
          const json state = json::parse(client.Get("/api/pre/state")->body);
          EXPECT_GT(state["cs2"]["servers"][0]["base"]["sent"].get<int>(), 0);
        }
        EXPECT_TRUE(fs::is_empty(exe));
        umount(exe.c_str());
      },
      why);
  if (!ran) GTEST_SKIP() << why;
}

TEST(HistoryFiles, AFullDiskKeepsWhatIsStoredAndHistoryComesBackWithRoom) {
  TempFolder folder;
  const fs::path disk = folder.path() / "disk";
  fs::create_directories(disk);
  std::string why;
  const bool ran = withOwnMounts(
      [&] {
        ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m"), 0);
        {
          HistoryOptions options;
          options.file = disk / "history.db";
          options.unixMillis = [] { return unixMillis(); };
          History history(options);
          HistoryWriter& writer = *history.writer();
          const int64_t now = unixSeconds();
          for (int i = 0; i < 3; ++i) writer.run(run(now - 10 + i));
          writer.sync();
          ASSERT_NE(history.reader(), nullptr);
          fillUp(disk);

          writer.run(run(now, 200'000));
          writer.sync();
          const json status = json::parse(history.status().text());
          EXPECT_EQ(status["on"], false);
          EXPECT_EQ(status["error"], "disk-full");
          const json kept = json::parse(history.reader()->runs("", "", 100).text());
          EXPECT_EQ(kept.size(), 3u);

          fs::remove(disk / "filler");
          writer.run(run(now + 1));
          writer.sync();
          EXPECT_EQ(json::parse(history.status().text())["on"], true);
          // The run that found the disk full waited and is written too.
          EXPECT_EQ(json::parse(history.reader()->runs("", "", 100).text()).size(), 5u);
        }
        umount(disk.c_str());
      },
      why);
  if (!ran) GTEST_SKIP() << why;
}

// Minutes and runs that end while the disk is full wait in memory, the
// newest 60 minutes and 256 records of them, and are written once there is
// room again.
TEST(HistoryFiles, WhatEndsOnAFullDiskWaitsAndIsWrittenWithRoom) {
  TempFolder folder;
  const fs::path disk = folder.path() / "disk";
  fs::create_directories(disk);
  std::string why;
  const bool ran = withOwnMounts(
      [&] {
        ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=8m"), 0);
        {
          const int64_t day = unixSeconds() / 86400 * 86400;
          std::atomic<int64_t> clock{day * 1000};
          HistoryOptions options;
          options.file = disk / "history.db";
          options.unixMillis = [&] { return clock.load(); };
          History history(options);
          HistoryWriter& writer = *history.writer();
          writer.sync();
          ASSERT_NE(history.reader(), nullptr);
          fillUp(disk);

          // 70 minutes of one attempt each, and 300 runs.
          for (int64_t minute = 0; minute < 70; ++minute) {
            history.monitorProbe({"10.0.0.1:443", "T", "custom", (day + minute * 60) * 1000, "", 20});
            clock = (day + minute * 60 + 63) * 1000;
            writer.sync();
          }
          for (int i = 0; i < 300; ++i) writer.run(run(day + i));
          writer.sync();
          EXPECT_EQ(json::parse(history.status().text())["error"], "disk-full");

          fs::remove(disk / "filler");
          writer.sync();
          const json status = json::parse(history.status().text());
          EXPECT_EQ(status["on"], true) << status;
          HistoryReader& reader = *history.reader();
          const json kept = json::parse(reader.runs("", "", 1000).text());
          ASSERT_EQ(kept.size(), 256u);
          EXPECT_EQ(kept.front()["ended"], day + 299);
          EXPECT_EQ(kept.back()["ended"], day + 44);
          const json series = json::parse(reader.series("10.0.0.1:443", {day, day + 4200}).text());
          int minutes = 0;
          int64_t first = 0;
          for (const json& point : series["points"]) {
            if (point.value("sent", 0) == 0) continue;
            if (minutes++ == 0) first = point["time"].get<int64_t>();
          }
          EXPECT_EQ(minutes, 60);
          EXPECT_EQ(first, day + 600);
        }
        umount(disk.c_str());
      },
      why);
  if (!ran) GTEST_SKIP() << why;
}

}  // namespace
