#include "history/store/history_writer.h"

#include "base/clock.h"
#include "history/store/history_schema.h"
#include "history/store/utc_text.h"

#include <chrono>
#include <system_error>

namespace {

// An ended minute is written this long after it ended, for the attempts that
// were still under way.
constexpr int64_t graceMs = 2000;
constexpr auto retryEvery = std::chrono::minutes(1);
constexpr auto trimEvery = std::chrono::hours(1);

void bindOptional(Statement& statement, int index, const std::optional<double>& value) {
  if (value) {
    statement.bind(index, *value);
  } else {
    statement.bindNull(index);
  }
}

}  // namespace

HistoryWriter::HistoryWriter(HistoryOptions options)
    : options_(std::move(options)), thread_([this](std::stop_token token) { loop(token); }) {}

HistoryWriter::~HistoryWriter() { finish(); }

void HistoryWriter::finish() {
  thread_.request_stop();
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void HistoryWriter::monitorProbe(const MonitorProbe& probe) {
  std::lock_guard lock(bookMu_);
  book_.add(probe);
}

bool HistoryWriter::run(RunRecord record) { return push(std::move(record)); }
bool HistoryWriter::label(int64_t id, std::string label) { return push(Label{id, std::move(label)}); }
bool HistoryWriter::remove(int64_t id) { return push(Remove{id}); }
bool HistoryWriter::clear() { return push(Clear{}); }

bool HistoryWriter::push(Job job) {
  {
    std::lock_guard lock(mu_);
    if (jobs_.size() >= options_.queueLimit) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_all();
  return true;
}

void HistoryWriter::sync() {
  std::unique_lock lock(mu_);
  const uint64_t ticket = ++syncAsked_;
  wake_.notify_all();
  synced_.wait(lock, [&] { return syncDone_ >= ticket || ended_; });
}

WriterStatus HistoryWriter::status() {
  std::lock_guard lock(mu_);
  return status_;
}

void HistoryWriter::loop(std::stop_token token) {
  openFile();
  auto lastOpen = SteadyClock::now();
  auto lastTrim = SteadyClock::now();
  for (;;) {
    std::deque<Job> jobs;
    uint64_t asked;
    bool stopping;
    {
      std::unique_lock lock(mu_);
      const int64_t now = options_.unixMillis();
      const auto untilNextMinute = std::chrono::milliseconds(60000 - now % 60000 + graceMs);
      wake_.wait_for(lock, token, untilNextMinute, [&] { return !jobs_.empty() || syncAsked_ > syncDone_; });
      jobs.swap(jobs_);
      asked = syncAsked_;
      stopping = token.stop_requested();
    }
    if (!db_ && SteadyClock::now() - lastOpen >= retryEvery) {
      openFile();
      lastOpen = SteadyClock::now();
    }
    // The minutes that have ended; all of them as the program ends.
    BookPage page;
    {
      std::lock_guard lock(bookMu_);
      const int64_t minute = (options_.unixMillis() - graceMs) / 60000 * 60;
      page = book_.take(stopping ? std::nullopt : std::optional<int64_t>(minute));
    }
    if (db_) checkFile();
    hold(std::move(jobs), std::move(page));
    if (db_) {
      writeHeld();
      if (db_ && SteadyClock::now() - lastTrim >= trimEvery) {
        keepWithinLimits();
        lastTrim = SteadyClock::now();
      }
    }
    {
      std::lock_guard lock(mu_);
      syncDone_ = asked;
    }
    synced_.notify_all();
    if (stopping) break;
  }
  db_.reset();
  {
    std::lock_guard lock(mu_);
    ended_ = true;
  }
  synced_.notify_all();
}

void HistoryWriter::hold(std::deque<Job> jobs, BookPage page) {
  for (Job& job : jobs) heldJobs_.push_back(std::move(job));
  while (heldJobs_.size() > options_.heldJobsLimit) heldJobs_.pop_front();
  if (page.rows.empty() && page.outages.empty()) return;
  heldPages_.push_back(std::move(page));
  while (heldPages_.size() > options_.heldMinutesLimit) heldPages_.pop_front();
}

void HistoryWriter::writeHeld() {
  while (db_ && !heldJobs_.empty() && writeJob(heldJobs_.front())) heldJobs_.pop_front();
  while (db_ && !heldPages_.empty() && writeMinutes(heldPages_.front())) heldPages_.pop_front();
}

void HistoryWriter::checkFile() {
  const auto now = fileIdentity(options_.file);
  if (now && now == identity_) return;
  if (!now) {
    // Only a file known to be gone is: one that could not be looked at now
    // is looked at again next turn.
    std::error_code unknown;
    if (std::filesystem::exists(options_.file, unknown) || unknown) return;
  }
  db_.reset();
  if (options_.fileLost) options_.fileLost();
  // SQLite leaves the journal of a file that moved (it no longer checkpoints
  // into it); left at the name, it would be read into the next file.
  for (const char* suffix : {"-wal", "-shm"}) {
    std::filesystem::path side = options_.file;
    side += suffix;
    std::error_code ignored;
    std::filesystem::remove(side, ignored);
  }
  {
    std::lock_guard lock(mu_);
    status_.lost = now ? "replaced" : "deleted";
  }
  openFile();
}

void HistoryWriter::openFile() {
  db_.reset();
  identity_.reset();
  DbError error;
  std::string aside;
  std::error_code notThere;
  // SQLite cannot tell a folder from a file it may not open.
  if (std::filesystem::is_directory(options_.file, notThere)) {
    std::lock_guard lock(mu_);
    status_.on = false;
    status_.error = "folder";
    return;
  }
  auto db = Database::open(options_.file, true, writerBusyMs, error);
  if (db) {
    // A file SQLite cannot read, or one whose pages do not add up, is moved
    // aside with its journal and a fresh one started.
    const auto check = db->scalar("SELECT quick_check = 'ok' FROM pragma_quick_check");
    const bool corrupt = check ? *check == 0 : failureWord(db->lastError().code) == "corrupt";
    if (corrupt) {
      db.reset();
      const auto folder = options_.file.parent_path();
      aside = "history-corrupt-" + compactUtc(options_.unixMillis() / 1000) + ".db";
      std::error_code ignored;
      std::filesystem::rename(options_.file, folder / aside, ignored);
      for (const char* suffix : {"-wal", "-shm"}) {
        std::filesystem::path side = options_.file;
        side += suffix;
        std::filesystem::rename(side, (folder / aside).string() + suffix, ignored);
      }
      db = Database::open(options_.file, true, writerBusyMs, error);
    }
  }
  std::optional<std::string> word;
  if (!db) {
    word = failureWord(error.code);
  } else if (const auto failure = db->exec("PRAGMA auto_vacuum=INCREMENTAL;PRAGMA journal_mode=WAL;"
                                           "PRAGMA synchronous=NORMAL")) {
    word = failureWord(failure->code);
  } else {
    word = migrate(*db);
  }
  // Outages left open by a program that ended without saying so end where
  // they were last seen.
  if (!word) {
    if (const auto failure = db->exec("UPDATE outages SET open = 0 WHERE open = 1")) word = failureWord(failure->code);
  }
  {
    std::lock_guard lock(mu_);
    if (!aside.empty()) status_.aside = aside;
    status_.on = !word;
    status_.error = word.value_or("");
    if (!word) status_.opened += 1;
  }
  if (word) return;
  db_ = std::move(db);
  identity_ = fileIdentity(options_.file);
  keepWithinLimits();
}

void HistoryWriter::failed(const DbError& error) {
  const std::string word = failureWord(error.code);
  {
    std::lock_guard lock(mu_);
    status_.on = false;
    status_.error = word;
  }
  // A file that turned out corrupt is dealt with as it is opened again.
  if (word == "corrupt") db_.reset();
}

bool HistoryWriter::transaction(const std::function<bool()>& work) {
  if (const auto error = db_->exec("BEGIN IMMEDIATE")) {
    failed(*error);
    return false;
  }
  if (!work()) {
    const DbError error = db_->lastError();
    db_->exec("ROLLBACK");
    failed(error);
    return false;
  }
  if (const auto error = db_->exec("COMMIT")) {
    db_->exec("ROLLBACK");
    failed(*error);
    return false;
  }
  std::lock_guard lock(mu_);
  status_.on = true;
  status_.error.clear();
  return true;
}

int64_t HistoryWriter::placeId() {
  const Place place = options_.place ? options_.place() : Place{};
  Statement insert(*db_, "INSERT OR IGNORE INTO places(public_ip, local_ip) VALUES(?, ?)");
  insert.bind(1, place.publicIp).bind(2, place.localIp);
  insert.step();
  if (insert.failed()) return -1;
  Statement find(*db_, "SELECT id FROM places WHERE public_ip = ? AND local_ip = ?");
  find.bind(1, place.publicIp).bind(2, place.localIp);
  return find.step() ? find.integer(0) : -1;
}

bool HistoryWriter::writeJob(const Job& job) {
  const bool written = transaction([&] {
    if (const auto* record = std::get_if<RunRecord>(&job)) {
      const int64_t place = placeId();
      if (place < 0) return false;
      Statement insert(*db_,
                       "INSERT INTO runs(kind, game, started, ended, stopped, summary, state, place) "
                       "VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
      insert.bind(1, record->kind).bind(2, record->game).bind(3, record->started).bind(4, record->ended);
      insert.bind(5, int64_t{record->stopped}).bind(6, record->summary).bind(7, record->state).bind(8, place);
      insert.step();
      return !insert.failed();
    }
    if (const auto* label = std::get_if<Label>(&job)) {
      Statement update(*db_, "UPDATE runs SET label = ? WHERE id = ?");
      update.bind(1, label->label).bind(2, label->id);
      update.step();
      return !update.failed();
    }
    if (const auto* remove = std::get_if<Remove>(&job)) {
      Statement erase(*db_, "DELETE FROM runs WHERE id = ?");
      erase.bind(1, remove->id);
      erase.step();
      return !erase.failed();
    }
    return !db_->exec("DELETE FROM minutes; DELETE FROM outages; DELETE FROM runs; DELETE FROM targets;"
                      "DELETE FROM places;");
  });
  if (written && db_ && std::holds_alternative<Clear>(job)) keepWithinLimits();
  return written;
}

bool HistoryWriter::writeMinutes(const BookPage& page) {
  return transaction([&] {
    const int64_t place = placeId();
    if (place < 0) return false;
    Statement target(*db_,
                     "INSERT INTO targets(host_port, name, grp) VALUES(?, ?, ?) "
                     "ON CONFLICT(host_port) DO UPDATE SET name = excluded.name, grp = excluded.grp "
                     "RETURNING id");
    // A minute written before (the program ended and started again within
    // it) takes the new attempts in.
    Statement minute(*db_,
                     "INSERT INTO minutes(target, t, sent, received, min_ms, avg_ms, p95_ms, max_ms, jitter_ms, "
                     "timeouts, refused, unreachable, other, place, dns) "
                     "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                     "ON CONFLICT(target, t) DO UPDATE SET "
                     "avg_ms = (coalesce(avg_ms * received, 0) + coalesce(excluded.avg_ms * excluded.received, 0)) "
                     "  / nullif(received + excluded.received, 0), "
                     "jitter_ms = coalesce(max(jitter_ms, excluded.jitter_ms), jitter_ms, excluded.jitter_ms), "
                     "min_ms = coalesce(min(min_ms, excluded.min_ms), min_ms, excluded.min_ms), "
                     "max_ms = coalesce(max(max_ms, excluded.max_ms), max_ms, excluded.max_ms), "
                     "p95_ms = coalesce(max(p95_ms, excluded.p95_ms), p95_ms, excluded.p95_ms), "
                     "sent = sent + excluded.sent, received = received + excluded.received, "
                     "timeouts = timeouts + excluded.timeouts, refused = refused + excluded.refused, "
                     "unreachable = unreachable + excluded.unreachable, other = other + excluded.other, "
                     "dns = dns + excluded.dns");
    Statement outage(*db_,
                     "INSERT INTO outages(target, started, ended, open, place) VALUES(?, ?, ?, ?, ?) "
                     "ON CONFLICT(target, started) DO UPDATE SET ended = excluded.ended, open = excluded.open");
    std::map<std::string, int64_t> ids;
    const auto targetId = [&](const std::string& key, const std::string& name, const std::string& group) {
      if (const auto it = ids.find(key); it != ids.end()) return it->second;
      target.reset();
      target.bind(1, key).bind(2, name).bind(3, group);
      const int64_t id = target.step() ? target.integer(0) : -1;
      while (target.step()) {
      }
      ids[key] = id;
      return id;
    };
    for (const MinuteRow& row : page.rows) {
      const int64_t id = targetId(row.key, row.name, row.group);
      if (id < 0) return false;
      minute.reset();
      minute.bind(1, id).bind(2, row.minute).bind(3, row.sent).bind(4, row.received);
      bindOptional(minute, 5, row.min);
      bindOptional(minute, 6, row.avg);
      bindOptional(minute, 7, row.p95);
      bindOptional(minute, 8, row.max);
      bindOptional(minute, 9, row.jitter);
      minute.bind(10, row.timeouts).bind(11, row.refused).bind(12, row.unreachable).bind(13, row.other);
      minute.bind(14, place).bind(15, row.dns);
      minute.step();
      if (minute.failed()) return false;
    }
    for (const OutageMark& mark : page.outages) {
      const int64_t id = targetId(mark.key, mark.name, mark.group);
      if (id < 0) return false;
      outage.reset();
      outage.bind(1, id).bind(2, mark.started).bind(3, mark.ended).bind(4, int64_t{mark.open}).bind(5, place);
      outage.step();
      if (outage.failed()) return false;
    }
    return true;
  });
}

void HistoryWriter::deleteBefore(int64_t time, std::initializer_list<const char*> statements) {
  transaction([&] {
    for (const char* sql : statements) {
      Statement erase(*db_, sql);
      erase.bind(1, time);
      erase.step();
      if (erase.failed()) return false;
    }
    return true;
  });
}

void HistoryWriter::keepWithinLimits() {
  const int64_t cut = options_.unixMillis() / 1000 - options_.keepSeconds;
  deleteBefore(cut, {"DELETE FROM minutes WHERE t < ?", "DELETE FROM runs WHERE ended < ?",
                     "DELETE FROM outages WHERE ended < ? AND open = 0"});
  // Over the size limit: the oldest twentieth of the time kept goes, until
  // what is left fits.
  for (int round = 0; db_ && round < 40; ++round) {
    const auto used = db_->scalar(
        "SELECT (page_count - freelist_count) * page_size FROM pragma_page_count, pragma_freelist_count, "
        "pragma_page_size");
    if (!used || *used <= options_.maxBytes) break;
    const auto oldest = db_->scalar("SELECT min(t) FROM (SELECT min(t) AS t FROM minutes UNION ALL "
                                    "SELECT min(ended) FROM runs UNION ALL SELECT min(started) FROM outages)");
    const auto newest = db_->scalar("SELECT max(t) FROM (SELECT max(t) AS t FROM minutes UNION ALL "
                                    "SELECT max(ended) FROM runs UNION ALL SELECT max(started) FROM outages)");
    if (!oldest || !newest) break;
    const int64_t before = *oldest + std::max<int64_t>(60, (*newest - *oldest) / 20);
    deleteBefore(before, {"DELETE FROM minutes WHERE t < ?", "DELETE FROM runs WHERE ended < ?",
                          "DELETE FROM outages WHERE started < ?"});
  }
  if (db_) {
    db_->exec("PRAGMA incremental_vacuum");
    db_->exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
}
