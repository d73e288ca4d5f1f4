#include "history/store/sqlite_db.h"

#include "platform/private_file.h"

#include <sqlite3.h>

#include <system_error>

std::unique_ptr<Database> Database::open(const std::filesystem::path& file, bool create, int busyMs,
                                         DbError& error) {
  sqlite3* db = nullptr;
  // SQLite gives its -wal and -shm files the main file's mode, so a file
  // made private here keeps all three private.
  std::error_code ignored;
  if (create && !std::filesystem::exists(file, ignored)) createPrivateFile(file);
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
  // SQLite takes UTF-8 names on every system.
  const std::u8string name = file.u8string();
  const int code = sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &db, flags, nullptr);
  if (code != SQLITE_OK) {
    error = {code & 0xff, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code)};
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, busyMs);
  sqlite3_extended_result_codes(db, 0);
  return std::unique_ptr<Database>(new Database(db));
}

Database::~Database() { sqlite3_close(db_); }

std::optional<DbError> Database::exec(const std::string& sql) {
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return std::nullopt;
  return lastError();
}

std::optional<int64_t> Database::scalar(const std::string& sql) {
  Statement statement(*this, sql);
  if (!statement.step() || statement.isNull(0)) return std::nullopt;
  return statement.integer(0);
}

DbError Database::lastError() const { return {sqlite3_errcode(db_) & 0xff, sqlite3_errmsg(db_)}; }

Statement::Statement(Database& db, const std::string& sql) : db_(db) {
  lastCode_ = sqlite3_prepare_v2(db.handle(), sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::bind(int index, double value) {
  sqlite3_bind_double(stmt_, index, value);
  return *this;
}

Statement& Statement::bind(int index, const std::string& value) {
  sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bindNull(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

bool Statement::step() {
  if (stmt_ == nullptr) return false;
  lastCode_ = sqlite3_step(stmt_);
  return lastCode_ == SQLITE_ROW;
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  lastCode_ = SQLITE_OK;
}

std::optional<DbError> Statement::failed() const {
  if (lastCode_ == SQLITE_OK || lastCode_ == SQLITE_ROW || lastCode_ == SQLITE_DONE) return std::nullopt;
  return DbError{lastCode_ & 0xff, sqlite3_errmsg(db_.handle())};
}

int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::text(int column) const {
  const auto* bytes = sqlite3_column_text(stmt_, column);
  if (bytes == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string failureWord(int code) {
  switch (code & 0xff) {
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return "read-only";
    case SQLITE_FULL:
      return "disk-full";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "locked";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return "corrupt";
    default:
      return "io";
  }
}
