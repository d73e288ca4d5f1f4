#pragma once
// The history's questions, answered in SQL on a read connection of their
// own, never the writer's. Every answer is in the API's JSON form.
#include "base/json_writer.h"
#include "history/report_data.h"
#include "history/sqlite_db.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// A span of Unix seconds, from included, to excluded.
struct TimeRange {
  int64_t from = 0;
  int64_t to = 0;
};

// The width of a series' points: whole minutes, at most 600 points in the range.
int64_t seriesStep(const TimeRange& range);

class HistoryReader {
 public:
  explicit HistoryReader(std::filesystem::path file) : file_(std::move(file)) {}

  // Opens the file again when the writer has (re)opened it since: opened is
  // the writer's count. False when the file cannot be read.
  bool ready(uint64_t opened);

  JsonOut targets(const TimeRange& range);
  JsonOut series(const std::string& target, const TimeRange& range);
  JsonOut hours(const std::string& target, const TimeRange& range);
  JsonOut events(const TimeRange& range, const std::string& target);
  JsonOut runs(const std::string& game, const std::string& kind, int64_t limit);
  // Nothing when there is no such run.
  std::optional<JsonOut> run(int64_t id);
  bool hasRun(int64_t id);
  // What the evidence report shows of the range.
  ReportData report(const TimeRange& range);
  // Unix seconds of the oldest record, else of the file's creation.
  int64_t since();

  // Everything in the range, streamed through write in pieces; on a
  // connection of its own, so that other questions are not held up.
  // write returns false when the reader has gone away.
  void exportCsv(const TimeRange& range, const std::function<bool(const std::string&)>& write) const;
  void exportJson(const TimeRange& range, const std::function<bool(const std::string&)>& write) const;

 private:
  const std::filesystem::path file_;
  std::mutex mu_;
  std::unique_ptr<Database> db_;
  uint64_t opened_ = 0;
};

// A CSV field: quoted when it holds a comma, quote or line break, and a text a
// spreadsheet would take for a formula shown as text.
std::string csvField(const std::string& text);
