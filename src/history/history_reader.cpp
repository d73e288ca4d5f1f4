#include "history/history_reader.h"

#include "base/round.h"

#include <algorithm>

int64_t seriesStep(const TimeRange& range) {
  const int64_t span = std::max<int64_t>(range.to - range.from, 1);
  const int64_t minutes = (span + 600 * 60 - 1) / (600 * 60);
  return std::max<int64_t>(minutes, 1) * 60;
}

bool HistoryReader::ready(uint64_t opened) {
  std::lock_guard lock(mu_);
  if (opened == 0) return false;
  if (db_ && opened_ == opened) return true;
  DbError error;
  db_ = Database::open(file_, false, readerBusyMs, error);
  if (db_ && db_->exec("PRAGMA query_only = 1")) db_.reset();
  opened_ = db_ ? opened : 0;
  return db_ != nullptr;
}

void HistoryReader::close() {
  std::lock_guard lock(mu_);
  db_.reset();
  opened_ = 0;
}

JsonOut HistoryReader::targets(const TimeRange& range) {
  std::lock_guard lock(mu_);
  Statement rows(*db_,
                 "SELECT g.host_port, g.name, g.grp FROM targets g WHERE EXISTS "
                 "(SELECT 1 FROM minutes m WHERE m.target = g.id AND m.t >= ? AND m.t < ?) "
                 "ORDER BY g.grp, g.name, g.host_port");
  rows.bind(1, range.from).bind(2, range.to);
  JsonOut out;
  out.beginArray();
  while (rows.step()) {
    out.beginObject();
    out.key("target").value(rows.text(0));
    out.key("name").value(rows.text(1));
    out.key("group").value(rows.text(2));
    out.endObject();
  }
  out.endArray();
  return out;
}

JsonOut HistoryReader::series(const std::string& target, const TimeRange& range) {
  const int64_t step = seriesStep(range);
  std::lock_guard lock(mu_);
  // Merged minutes: counts add up, the average and jitter weigh each minute
  // by its answers, and the p95 is that of the worst minute.
  Statement rows(*db_,
                 "SELECT (m.t - ?2) / ?4, sum(m.sent), sum(m.received), " + weightedAverage +
                     ", max(m.p95_ms), min(m.min_ms), max(m.max_ms), "
                 "sum(m.jitter_ms * m.received) / "
                 "  nullif(sum(CASE WHEN m.jitter_ms IS NOT NULL THEN m.received END), 0) "
                 "FROM minutes m WHERE m.target = (SELECT id FROM targets WHERE host_port = ?1) "
                 "AND m.t >= ?2 AND m.t < ?3 GROUP BY 1 ORDER BY 1");
  rows.bind(1, target).bind(2, range.from).bind(3, range.to).bind(4, step);
  JsonOut out;
  out.beginObject();
  out.key("target").value(target);
  out.key("from").value(range.from);
  out.key("to").value(range.to);
  out.key("step").value(step);
  out.key("points").beginArray();
  while (rows.step()) {
    out.beginObject();
    out.key("time").value(range.from + rows.integer(0) * step);
    out.key("sent").value(rows.integer(1));
    out.key("received").value(rows.integer(2));
    optionalFigure(out, "avg", rows, 3);
    optionalFigure(out, "p95", rows, 4);
    optionalFigure(out, "min", rows, 5);
    optionalFigure(out, "max", rows, 6);
    optionalFigure(out, "jitter", rows, 7);
    out.endObject();
  }
  out.endArray();
  out.endObject();
  return out;
}

JsonOut HistoryReader::hours(const std::string& target, const TimeRange& range) {
  std::lock_guard lock(mu_);
  // By the hour of the day on this machine's clock: the median and p95
  // (nearest rank) of the minute averages, and the share of attempts lost.
  // The k-th smallest average is the least one whose running count reaches
  // k: counting equal averages together sorts far fewer rows.
  Statement rows(*db_, R"SQL(
WITH m AS (
  SELECT CAST(strftime('%H', t, 'unixepoch', 'localtime') AS INTEGER) AS h, avg_ms AS a, sent AS s, received AS r
  FROM minutes WHERE target = (SELECT id FROM targets WHERE host_port = ?1) AND t >= ?2 AND t < ?3),
values_ AS (SELECT h, a, count(*) AS c FROM m WHERE a IS NOT NULL GROUP BY h, a),
running AS (
  SELECT h, a, sum(c) OVER (PARTITION BY h ORDER BY a ROWS UNBOUNDED PRECEDING) AS upto,
         sum(c) OVER (PARTITION BY h) AS n
  FROM values_),
figures AS (
  SELECT h, (min(CASE WHEN upto >= (n + 1) / 2 THEN a END) + min(CASE WHEN upto >= (n + 2) / 2 THEN a END)) / 2.0
              AS median,
         min(CASE WHEN upto >= (95 * n + 99) / 100 THEN a END) AS p95
  FROM running GROUP BY h),
counts AS (SELECT h, count(*) AS minutes, sum(s) AS sent, sum(r) AS received FROM m GROUP BY h)
SELECT c.h, c.minutes, c.sent, c.received, f.median, f.p95 FROM counts c LEFT JOIN figures f ON f.h = c.h
)SQL");
  rows.bind(1, target).bind(2, range.from).bind(3, range.to);
  struct Hour {
    int64_t minutes = 0, sent = 0, received = 0;
    std::optional<double> median, p95;
  };
  Hour hours[24];
  while (rows.step()) {
    const int64_t h = rows.integer(0);
    if (h < 0 || h > 23) continue;
    hours[h] = {rows.integer(1), rows.integer(2), rows.integer(3),
                rows.isNull(4) ? std::nullopt : std::optional<double>(rows.real(4)),
                rows.isNull(5) ? std::nullopt : std::optional<double>(rows.real(5))};
  }
  JsonOut out;
  out.beginObject();
  out.key("target").value(target);
  out.key("from").value(range.from);
  out.key("to").value(range.to);
  out.key("hours").beginArray();
  for (int h = 0; h < 24; ++h) {
    out.beginObject();
    out.key("hour").value(h);
    out.key("minutes").value(hours[h].minutes);
    if (hours[h].median) out.key("median").value(round1(*hours[h].median));
    if (hours[h].p95) out.key("p95").value(round1(*hours[h].p95));
    if (hours[h].sent > 0) {
      const double lost = static_cast<double>(hours[h].sent - hours[h].received);
      out.key("loss").value(round1(lost / static_cast<double>(hours[h].sent) * 100));
    }
    out.endObject();
  }
  out.endArray();
  out.endObject();
  return out;
}

JsonOut HistoryReader::events(const TimeRange& range, const std::string& target) {
  std::lock_guard lock(mu_);
  Statement rows(*db_, std::string(outageColumns) +
                           "WHERE o.started < ?2 AND o.ended >= ?1 AND (?3 = '' OR g.host_port = ?3) "
                           "ORDER BY o.started DESC LIMIT 1000");
  rows.bind(1, range.from).bind(2, range.to).bind(3, target);
  JsonOut out;
  out.beginArray();
  while (rows.step()) outageRow(out, rows);
  out.endArray();
  return out;
}

JsonOut HistoryReader::runs(const std::string& game, const std::string& kind, int64_t limit) {
  std::lock_guard lock(mu_);
  Statement rows(*db_, std::string("SELECT ") + runColumns +
                           " FROM runs r LEFT JOIN places p ON p.id = r.place "
                           "WHERE (?1 = '' OR r.game = ?1) AND (?2 = '' OR r.kind = ?2) "
                           "ORDER BY r.ended DESC, r.id DESC LIMIT ?3");
  rows.bind(1, game).bind(2, kind).bind(3, limit);
  JsonOut out;
  out.beginArray();
  while (rows.step()) {
    out.beginObject();
    runHead(out, rows);
    out.endObject();
  }
  out.endArray();
  return out;
}

std::optional<JsonOut> HistoryReader::run(int64_t id) {
  std::lock_guard lock(mu_);
  Statement row(*db_, std::string("SELECT ") + runColumns +
                          ", r.state FROM runs r LEFT JOIN places p ON p.id = r.place WHERE r.id = ?");
  row.bind(1, id);
  if (!row.step()) return std::nullopt;
  JsonOut out;
  out.beginObject();
  runHead(out, row);
  out.key("state");
  stateValue(out, row.text(10));
  out.endObject();
  return out;
}

bool HistoryReader::hasRun(int64_t id) {
  std::lock_guard lock(mu_);
  Statement row(*db_, "SELECT 1 FROM runs WHERE id = ?");
  row.bind(1, id);
  return row.step();
}

int64_t HistoryReader::since() {
  std::lock_guard lock(mu_);
  const auto oldest = db_->scalar(
      "SELECT min(t) FROM (SELECT min(t) AS t FROM minutes UNION ALL SELECT min(started) FROM runs "
      "UNION ALL SELECT min(started) FROM outages)");
  if (oldest) return *oldest;
  return db_->scalar("SELECT value FROM meta WHERE key = 'created'").value_or(0);
}

void HistoryReader::read(const std::function<void(Database&)>& query) {
  std::lock_guard lock(mu_);
  query(*db_);
}
