#pragma once
// A thin layer over SQLite's C interface: one connection, its prepared
// statements, and every failure as a result code with its text.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// A failed call: SQLite's primary result code (SQLITE_FULL, SQLITE_CORRUPT, ...)
// and its message.
struct DbError {
  int code = 0;
  std::string text;
};

// How long each side waits for a lock the other holds: the writer long, so
// that a minute is not lost to a slow question; a question less.
inline constexpr int writerBusyMs = 5000;
inline constexpr int readerBusyMs = 2000;

class Database {
 public:
  // Opens the file, creating it when create is set; waits up to busyMs for a
  // lock another connection holds.
  static std::unique_ptr<Database> open(const std::filesystem::path& file, bool create, int busyMs, DbError& error);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs one or more statements without results.
  std::optional<DbError> exec(const std::string& sql);
  // The first column of the first row of a query, unless there is none or it is null.
  std::optional<int64_t> scalar(const std::string& sql);
  DbError lastError() const;
  sqlite3* handle() const { return db_; }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

// A prepared statement; bind indexes count from 1, columns from 0.
class Statement {
 public:
  Statement(Database& db, const std::string& sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, int64_t value);
  Statement& bind(int index, double value);
  Statement& bind(int index, const std::string& value);
  Statement& bindNull(int index);
  // True while there is a row to read; false when done or failed (see failed()).
  bool step();
  // Ready to run again with new bindings.
  void reset();
  std::optional<DbError> failed() const;

  int64_t integer(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  bool isNull(int column) const;

 private:
  Database& db_;
  sqlite3_stmt* stmt_ = nullptr;
  int lastCode_ = 0;
};

// The words the history answers with for SQLite's failures: "read-only",
// "disk-full", "locked", "corrupt" or "io".
std::string failureWord(int code);
