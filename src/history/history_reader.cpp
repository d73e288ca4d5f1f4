#include "history/history_reader.h"

#include "base/round.h"
#include "history/utc_text.h"

#include <algorithm>

namespace {

constexpr int busyMs = 2000;

void optionalFigure(JsonOut& out, const char* key, const Statement& row, int column) {
  if (!row.isNull(column)) out.key(key).value(round1(row.real(column)));
}

void optionalText(JsonOut& out, const char* key, const Statement& row, int column) {
  if (!row.isNull(column) && !row.text(column).empty()) out.key(key).value(row.text(column));
}

// The stored state is this program's own JSON; it goes out as it came in.
void stateValue(JsonOut& out, const std::string& state) {
  const Json value = Json::parse(state, nullptr, false);
  if (value.is_discarded()) {
    out.null();
  } else {
    out.value(value);
  }
}

// The average of merged minutes, each weighed by its answers.
const std::string weightedAverage =
    "sum(m.avg_ms * m.received) / nullif(sum(CASE WHEN m.avg_ms IS NOT NULL THEN m.received END), 0)";

constexpr const char* runColumns =
    "r.id, r.kind, r.game, r.started, r.ended, r.label, r.summary, r.stopped, p.public_ip, p.local_ip";

// The run's keys up to its place, as the list and the single run write them.
void runHead(JsonOut& out, const Statement& row) {
  out.key("id").value(row.integer(0));
  out.key("kind").value(row.text(1));
  out.key("game").value(row.text(2));
  out.key("started").value(row.integer(3));
  out.key("ended").value(row.integer(4));
  out.key("label").value(row.text(5));
  out.key("summary").value(row.text(6));
  if (row.integer(7) != 0) out.key("stopped").value(true);
  optionalText(out, "ip", row, 8);
  optionalText(out, "local", row, 9);
}

std::string csvNumber(const Statement& row, int column) {
  if (row.isNull(column)) return "";
  JsonOut out;
  out.value(round1(row.real(column)));
  return out.text();
}

// Hands text over in pieces of about this size.
constexpr size_t pieceBytes = 64 * 1024;

class Piecer {
 public:
  explicit Piecer(const std::function<bool(const std::string&)>& write) : write_(write) {}
  bool add(const std::string& text) {
    buffer_ += text;
    if (buffer_.size() < pieceBytes) return true;
    return flush();
  }
  bool flush() {
    if (buffer_.empty()) return true;
    const bool ok = write_(buffer_);
    buffer_.clear();
    return ok;
  }

 private:
  const std::function<bool(const std::string&)>& write_;
  std::string buffer_;
};

constexpr const char* minuteExport =
    "SELECT m.t, g.host_port, g.name, g.grp, m.sent, m.received, m.min_ms, m.avg_ms, m.p95_ms, m.max_ms, "
    "m.jitter_ms, m.timeouts, m.refused, m.unreachable, m.other, p.public_ip, p.local_ip "
    "FROM minutes m JOIN targets g ON g.id = m.target LEFT JOIN places p ON p.id = m.place "
    "WHERE m.t >= ? AND m.t < ? ORDER BY m.t, g.host_port";
constexpr const char* outageExport =
    "SELECT g.host_port, g.name, g.grp, o.started, o.ended, o.open, p.public_ip, p.local_ip "
    "FROM outages o JOIN targets g ON g.id = o.target LEFT JOIN places p ON p.id = o.place "
    "WHERE o.started < ?2 AND o.ended >= ?1 ORDER BY o.started";

}  // namespace

int64_t seriesStep(const TimeRange& range) {
  const int64_t span = std::max<int64_t>(range.to - range.from, 1);
  const int64_t minutes = (span + 600 * 60 - 1) / (600 * 60);
  return std::max<int64_t>(minutes, 1) * 60;
}

std::string csvField(const std::string& text) {
  const bool formula = !text.empty() && std::string("=+-@\t\r").find(text.front()) != std::string::npos;
  const bool special = text.find_first_of(",\"\r\n") != std::string::npos;
  if (!formula && !special) return text;
  std::string out = formula ? "\"'" : "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

bool HistoryReader::ready(uint64_t opened) {
  std::lock_guard lock(mu_);
  if (opened == 0) return false;
  if (db_ && opened_ == opened) return true;
  DbError error;
  db_ = Database::open(file_, false, busyMs, error);
  if (db_ && db_->exec("PRAGMA query_only = 1")) db_.reset();
  opened_ = db_ ? opened : 0;
  return db_ != nullptr;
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
  Statement rows(*db_,
                 "SELECT g.host_port, g.name, g.grp, o.started, o.ended, o.open, p.public_ip, p.local_ip "
                 "FROM outages o JOIN targets g ON g.id = o.target LEFT JOIN places p ON p.id = o.place "
                 "WHERE o.started < ?2 AND o.ended >= ?1 AND (?3 = '' OR g.host_port = ?3) "
                 "ORDER BY o.started DESC LIMIT 1000");
  rows.bind(1, range.from).bind(2, range.to).bind(3, target);
  JsonOut out;
  out.beginArray();
  while (rows.step()) {
    out.beginObject();
    out.key("target").value(rows.text(0));
    out.key("name").value(rows.text(1));
    out.key("group").value(rows.text(2));
    out.key("start").value(rows.integer(3));
    out.key("end").value(rows.integer(4));
    if (rows.integer(5) != 0) out.key("open").value(true);
    optionalText(out, "ip", rows, 6);
    optionalText(out, "local", rows, 7);
    out.endObject();
  }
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

void HistoryReader::exportCsv(const TimeRange& range, const std::function<bool(const std::string&)>& write) const {
  DbError error;
  auto db = Database::open(file_, false, busyMs, error);
  if (!db) return;
  Piecer out(write);
  out.add("minutes\r\ntime,utc,target,name,group,sent,received,min,avg,p95,max,jitter,timeouts,refused,"
          "unreachable,other,public_ip,local_ip\r\n");
  Statement minutes(*db, minuteExport);
  minutes.bind(1, range.from).bind(2, range.to);
  while (minutes.step()) {
    std::string line = std::to_string(minutes.integer(0)) + "," + isoUtc(minutes.integer(0));
    for (int column = 1; column <= 3; ++column) line += "," + csvField(minutes.text(column));
    for (int column = 4; column <= 5; ++column) line += "," + std::to_string(minutes.integer(column));
    for (int column = 6; column <= 10; ++column) line += "," + csvNumber(minutes, column);
    for (int column = 11; column <= 14; ++column) line += "," + std::to_string(minutes.integer(column));
    line += "," + csvField(minutes.text(15)) + "," + csvField(minutes.text(16)) + "\r\n";
    if (!out.add(line)) return;
  }
  out.add("\r\noutages\r\ntarget,name,group,start,start_utc,end,end_utc,open,public_ip,local_ip\r\n");
  Statement outages(*db, outageExport);
  outages.bind(1, range.from).bind(2, range.to);
  while (outages.step()) {
    std::string line;
    for (int column = 0; column <= 2; ++column) line += csvField(outages.text(column)) + ",";
    line += std::to_string(outages.integer(3)) + "," + isoUtc(outages.integer(3)) + ",";
    line += std::to_string(outages.integer(4)) + "," + isoUtc(outages.integer(4)) + ",";
    line += std::to_string(outages.integer(5)) + "," + csvField(outages.text(6)) + "," + csvField(outages.text(7));
    if (!out.add(line + "\r\n")) return;
  }
  out.add("\r\nruns\r\nid,kind,game,started,started_utc,ended,ended_utc,stopped,label,summary,public_ip,local_ip\r\n");
  Statement runs(*db, std::string("SELECT ") + runColumns +
                          " FROM runs r LEFT JOIN places p ON p.id = r.place "
                          "WHERE r.ended >= ? AND r.started < ? ORDER BY r.ended, r.id");
  runs.bind(1, range.from).bind(2, range.to);
  while (runs.step()) {
    std::string line = std::to_string(runs.integer(0)) + "," + csvField(runs.text(1)) + "," + csvField(runs.text(2));
    line += "," + std::to_string(runs.integer(3)) + "," + isoUtc(runs.integer(3));
    line += "," + std::to_string(runs.integer(4)) + "," + isoUtc(runs.integer(4));
    line += "," + std::to_string(runs.integer(7));
    for (int column : {5, 6, 8, 9}) line += "," + csvField(runs.text(column));
    if (!out.add(line + "\r\n")) return;
  }
  out.flush();
}

void HistoryReader::exportJson(const TimeRange& range, const std::function<bool(const std::string&)>& write) const {
  DbError error;
  auto db = Database::open(file_, false, busyMs, error);
  if (!db) return;
  Piecer out(write);
  out.add("{\"from\":" + std::to_string(range.from) + ",\"to\":" + std::to_string(range.to) + ",\"minutes\":[");
  Statement minutes(*db, minuteExport);
  minutes.bind(1, range.from).bind(2, range.to);
  for (bool first = true; minutes.step(); first = false) {
    JsonOut row;
    row.beginObject();
    row.key("time").value(minutes.integer(0));
    row.key("target").value(minutes.text(1));
    row.key("name").value(minutes.text(2));
    row.key("group").value(minutes.text(3));
    row.key("sent").value(minutes.integer(4));
    row.key("received").value(minutes.integer(5));
    const char* figures[] = {"min", "avg", "p95", "max", "jitter"};
    for (int i = 0; i < 5; ++i) optionalFigure(row, figures[i], minutes, 6 + i);
    row.key("timeouts").value(minutes.integer(11));
    row.key("refused").value(minutes.integer(12));
    row.key("unreachable").value(minutes.integer(13));
    row.key("other").value(minutes.integer(14));
    optionalText(row, "ip", minutes, 15);
    optionalText(row, "local", minutes, 16);
    row.endObject();
    if (!out.add((first ? "" : ",") + row.text())) return;
  }
  out.add("],\"outages\":[");
  Statement outages(*db, outageExport);
  outages.bind(1, range.from).bind(2, range.to);
  for (bool first = true; outages.step(); first = false) {
    JsonOut row;
    row.beginObject();
    row.key("target").value(outages.text(0));
    row.key("name").value(outages.text(1));
    row.key("group").value(outages.text(2));
    row.key("start").value(outages.integer(3));
    row.key("end").value(outages.integer(4));
    if (outages.integer(5) != 0) row.key("open").value(true);
    optionalText(row, "ip", outages, 6);
    optionalText(row, "local", outages, 7);
    row.endObject();
    if (!out.add((first ? "" : ",") + row.text())) return;
  }
  out.add("],\"runs\":[");
  Statement runs(*db, std::string("SELECT ") + runColumns +
                          ", r.state FROM runs r LEFT JOIN places p ON p.id = r.place "
                          "WHERE r.ended >= ? AND r.started < ? ORDER BY r.ended, r.id");
  runs.bind(1, range.from).bind(2, range.to);
  for (bool first = true; runs.step(); first = false) {
    JsonOut row;
    row.beginObject();
    runHead(row, runs);
    row.key("state");
    stateValue(row, runs.text(10));
    row.endObject();
    if (!out.add((first ? "" : ",") + row.text())) return;
  }
  out.add("]}\n");
  out.flush();
}

ReportData HistoryReader::report(const TimeRange& range) {
  std::lock_guard lock(mu_);
  ReportData data;
  data.from = range.from;
  data.to = range.to;
  {
    Statement row(*db_,
                  "SELECT strftime('%Y-%m-%d %H:%M', ?1, 'unixepoch', 'localtime'), "
                  "strftime('%Y-%m-%d %H:%M', ?2, 'unixepoch', 'localtime'), "
                  "CAST(round((julianday(?2, 'unixepoch', 'localtime') - julianday(?2, 'unixepoch')) * 86400) "
                  "AS INTEGER)");
    row.bind(1, range.from).bind(2, range.to);
    if (row.step()) {
      data.fromText = row.text(0);
      data.toText = row.text(1);
      data.utcOffset = row.integer(2);
    }
  }
  {
    Statement rows(*db_,
                   "SELECT g.host_port, g.name, g.grp, sum(m.sent), sum(m.received), " + weightedAverage +
                       ", max(m.p95_ms), "
                   "(SELECT count(*) FROM outages o WHERE o.target = g.id AND o.started < ?2 AND o.ended >= ?1) "
                   "FROM minutes m JOIN targets g ON g.id = m.target WHERE m.t >= ?1 AND m.t < ?2 "
                   "GROUP BY g.id ORDER BY g.grp, g.name, g.host_port");
    rows.bind(1, range.from).bind(2, range.to);
    while (rows.step()) {
      ReportTarget target;
      target.target = rows.text(0);
      target.name = rows.text(1);
      target.group = rows.text(2);
      target.sent = rows.integer(3);
      target.received = rows.integer(4);
      if (!rows.isNull(5)) target.avgMs = round1(rows.real(5));
      if (!rows.isNull(6)) target.p95Ms = round1(rows.real(6));
      target.outages = static_cast<int>(rows.integer(7));
      target.buckets.resize(reportBuckets);
      data.targets.push_back(std::move(target));
    }
  }
  const auto targetAt = [&data](const std::string& hostPort) -> ReportTarget* {
    for (auto& target : data.targets) {
      if (target.target == hostPort) return &target;
    }
    return nullptr;
  };
  const int64_t span = range.to - range.from;
  const auto bucketOf = [&](int64_t t) {
    return static_cast<int>(std::clamp<int64_t>((t - range.from) * reportBuckets / span, 0, reportBuckets - 1));
  };
  {
    Statement rows(*db_,
                   "SELECT g.host_port, (m.t - ?1) * ?3 / (?2 - ?1), sum(m.sent), sum(m.received), " +
                       weightedAverage + " "
                   "FROM minutes m JOIN targets g ON g.id = m.target WHERE m.t >= ?1 AND m.t < ?2 "
                   "GROUP BY m.target, 2");
    rows.bind(1, range.from).bind(2, range.to).bind(3, static_cast<int64_t>(reportBuckets));
    while (rows.step()) {
      ReportTarget* target = targetAt(rows.text(0));
      const int64_t index = rows.integer(1);
      if (!target || index < 0 || index >= reportBuckets) continue;
      ReportBucket& bucket = target->buckets[static_cast<size_t>(index)];
      bucket.sent = rows.integer(2);
      bucket.received = rows.integer(3);
      if (!rows.isNull(4)) bucket.avgMs = rows.real(4);
    }
  }
  {
    Statement rows(*db_,
                   "SELECT g.name, g.host_port, o.started, o.ended, o.open, "
                   "strftime('%Y-%m-%d %H:%M:%S', o.started, 'unixepoch', 'localtime'), "
                   "strftime('%Y-%m-%d %H:%M:%S', o.ended, 'unixepoch', 'localtime') "
                   "FROM outages o JOIN targets g ON g.id = o.target "
                   "WHERE o.started < ?2 AND o.ended >= ?1 ORDER BY o.started, g.name LIMIT ?3");
    rows.bind(1, range.from).bind(2, range.to).bind(3, static_cast<int64_t>(reportRows));
    while (rows.step()) {
      ReportOutage outage{rows.text(0), rows.text(1), rows.integer(2), rows.integer(3),
                          rows.text(5),  rows.text(6), rows.integer(4) != 0};
      if (ReportTarget* target = targetAt(outage.target)) {
        for (int i = bucketOf(outage.start); i <= bucketOf(outage.end); ++i) target->buckets[i].outage = true;
      }
      data.outages.push_back(std::move(outage));
    }
  }
  {
    Statement rows(*db_,
                   "SELECT kind, game, label, summary, stopped, "
                   "strftime('%Y-%m-%d %H:%M', started, 'unixepoch', 'localtime') "
                   "FROM runs WHERE started < ?2 AND ended >= ?1 ORDER BY started, id LIMIT ?3");
    rows.bind(1, range.from).bind(2, range.to).bind(3, static_cast<int64_t>(reportRows));
    while (rows.step()) {
      data.runs.push_back({rows.text(0), rows.text(1), rows.text(2), rows.text(3), rows.text(5), rows.integer(4) != 0});
    }
  }
  return data;
}
