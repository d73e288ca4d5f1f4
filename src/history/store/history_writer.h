#pragma once
// The one thread that writes the history file. Engines and request handlers
// hand it records and never wait: the monitor's attempts go into a minute
// book, everything else into a bounded queue; the thread writes each ended
// minute and each queued record in a transaction of its own. It also opens
// the file (moving a corrupt one aside), applies the schema and keeps the
// file within its age and size limits.
#include "history/store/minute_book.h"
#include "history/store/run_record.h"
#include "history/store/sqlite_db.h"
#include "platform/file_identity.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

// Where the player's machine stood on the network when a record was made.
struct Place {
  std::string publicIp;  // empty when not known
  std::string localIp;
};

struct HistoryOptions {
  std::filesystem::path file;
  int64_t keepSeconds = 90 * 86400;
  int64_t maxBytes = int64_t{256} << 20;
  size_t queueLimit = 1024;
  // What could not be written (a full disk, a file that cannot be opened)
  // waits for the next chance, at most this much of it.
  size_t heldMinutesLimit = 60;
  size_t heldJobsLimit = 256;
  std::function<int64_t()> unixMillis;
  std::function<Place()> place;
  // Called before a file deleted or replaced under the program is let go of,
  // so that every connection to the old one closes before a fresh one opens.
  std::function<void()> fileLost;
};

struct WriterStatus {
  bool on = false;
  std::string error;   // why history is off: "starting", "read-only", "folder", "disk-full", "locked", "newer", "io"
  std::string aside;   // the name a corrupt file was moved to, once it was
  std::string lost;    // "deleted" or "replaced" once the file went from under the program
  uint64_t opened = 0;  // counts the times the file was (re)opened
};

class HistoryWriter {
 public:
  explicit HistoryWriter(HistoryOptions options);
  // Both write what it holds, the minute in progress too, then stop the thread.
  ~HistoryWriter();
  void finish();
  HistoryWriter(const HistoryWriter&) = delete;
  HistoryWriter& operator=(const HistoryWriter&) = delete;

  void monitorProbe(const MonitorProbe& probe);
  // False when the queue is full and the request was dropped.
  bool run(RunRecord record);
  bool label(int64_t id, std::string label);
  bool remove(int64_t id);
  bool clear();
  // Waits until everything handed over so far, and every minute ended by
  // now, is written. For tests and benchmarks: the program never waits.
  void sync();

  WriterStatus status();

 private:
  struct Label {
    int64_t id;
    std::string label;
  };
  struct Remove {
    int64_t id;
  };
  struct Clear {};
  using Job = std::variant<RunRecord, Label, Remove, Clear>;

  bool push(Job job);
  void loop(std::stop_token token);
  void openFile();
  // Starts afresh when the open file is no longer the one at its name.
  void checkFile();
  // Keeps what came for the next write, dropping the oldest past the limits.
  void hold(std::deque<Job> jobs, BookPage page);
  // Writes what is held in order, stopping at the first that fails.
  void writeHeld();
  bool writeJob(const Job& job);
  bool writeMinutes(const BookPage& page);
  void keepWithinLimits();
  // Runs each statement with time as its one parameter, in one transaction.
  void deleteBefore(int64_t time, std::initializer_list<const char*> statements);
  // Runs work in one transaction; a failure rolls it back and turns history off.
  bool transaction(const std::function<bool()>& work);
  void failed(const DbError& error);
  int64_t placeId();

  const HistoryOptions options_;
  std::unique_ptr<Database> db_;  // the writer thread's own
  std::optional<FileIdentity> identity_;  // of the file db_ has open
  std::deque<Job> heldJobs_;              // the writer thread's own, as the two below
  std::deque<BookPage> heldPages_;

  std::mutex bookMu_;
  MinuteBook book_;

  std::mutex mu_;
  std::condition_variable_any wake_;
  std::deque<Job> jobs_;
  uint64_t syncAsked_ = 0;
  uint64_t syncDone_ = 0;
  std::condition_variable synced_;
  WriterStatus status_{false, "starting", "", "", 0};
  bool ended_ = false;  // the thread has written its last

  std::jthread thread_;  // last: runs on everything above
};
