// The player's records on disk are the player's alone: the history with
// SQLite's -wal and -shm beside it, and the caches, are made readable and
// writable by their owner only, whatever the file mode mask of the process.
#include "base/clock.h"
#include "base/whole_file.h"
#include "history/history.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return 07777;
  return info.st_mode & 07777;
}

TEST(PrivateFiles, HistoryAndCachesAreTheOwnersAloneUnderEveryMask) {
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
    SCOPED_TRACE(mask);
    TempFolder folder;
    fs::create_directories(folder.path() / "cache");
    const mode_t before = umask(mask);
    {
      HistoryOptions options;
      options.file = folder.path() / "history.db";
      options.unixMillis = [] { return unixMillis(); };
      History history(options);
      history.writer()->run({"game", "cs2", unixSeconds() - 5, unixSeconds(), false, "x", "{}"});
      history.writer()->sync();
      EXPECT_TRUE(writeFileReplacing(folder.path() / "cache" / "sdr_730.json", "{}"));
      for (const char* name : {"history.db", "history.db-wal", "history.db-shm", "cache/sdr_730.json"}) {
        EXPECT_EQ(modeOf(folder.path() / name), 0600u) << name;
      }
    }
    umask(before);
  }
}

}  // namespace
