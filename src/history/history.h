#pragma once
// The player's history on their own disk: the writer that keeps it, the
// reader that answers for it, and whether it is kept at all.
#include "base/json_writer.h"
#include "history/history_reader.h"
#include "history/store/history_writer.h"

#include <memory>
#include <optional>

// LINKWEFT_NO_HISTORY set (to anything but an empty text) keeps nothing on disk.
bool historyWanted();

class History {
 public:
  // Keeps nothing when options is empty.
  explicit History(std::optional<HistoryOptions> options);

  // What the engines hand over; nothing when history is off.
  void monitorProbe(const MonitorProbe& probe);
  void runEnded(const RunRecord& record);

  // The "/api/history/status" answer.
  JsonOut status();
  // Writes everything held; for a process about to end without its destructors.
  void finish();

  // The reader when the file can be read now, else null.
  HistoryReader* reader();
  // Null when history is off by choice.
  HistoryWriter* writer() { return writer_.get(); }

 private:
  std::unique_ptr<HistoryReader> reader_;
  std::unique_ptr<HistoryWriter> writer_;  // after the reader: ends first, writing what it holds
  std::filesystem::path file_;
};
