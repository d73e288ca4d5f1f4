#pragma once
// The history's questions, answered in SQL on a read connection of their
// own, never the writer's. Every answer is in the API's JSON form.
#include "base/json_writer.h"
#include "history/history_rows.h"
#include "history/store/sqlite_db.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The width of a series' points: whole minutes, at most 600 points in the range.
int64_t seriesStep(const TimeRange& range);

class HistoryReader {
 public:
  explicit HistoryReader(std::filesystem::path file) : file_(std::move(file)) {}

  // Opens the file again when the writer has (re)opened it since: opened is
  // the writer's count. False when the file cannot be read.
  bool ready(uint64_t opened);
  // Lets go of the file until the next ready().
  void close();

  JsonOut targets(const TimeRange& range);
  JsonOut series(const std::string& target, const TimeRange& range);
  JsonOut hours(const std::string& target, const TimeRange& range);
  JsonOut events(const TimeRange& range, const std::string& target);
  JsonOut runs(const std::string& game, const std::string& kind, int64_t limit);
  // Nothing when there is no such run.
  std::optional<JsonOut> run(int64_t id);
  bool hasRun(int64_t id);
  // Unix seconds of the oldest record, else of the file's creation.
  int64_t since();

  // Runs a question of another room's on the read connection, one at a time
  // with the reader's own.
  void read(const std::function<void(Database&)>& query);
  // For questions that want a connection of their own.
  const std::filesystem::path& file() const { return file_; }

 private:
  const std::filesystem::path file_;
  std::mutex mu_;
  std::unique_ptr<Database> db_;
  uint64_t opened_ = 0;
};
