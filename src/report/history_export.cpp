/*
 * Writes the minutes, outages and runs of a period as CSV or JSON. Each export opens its own
 * database connection, runs one query per section in turn, formats row by row and hands the text
 * to a Piecer, which passes it to the caller's write in larger pieces. Columns are read by
 * position, so a query and the loop that reads it must change together. As soon as write returns
 * false the export stops, and the text still to come is dropped.
 */
#include "report/history_export.h"

#include "base/round.h"
#include "history/store/utc_text.h"

namespace {

// A missing figure becomes an empty field, which keeps "not measured" apart from a measured 0.
std::string csvNumber(const Statement& row, int column) {
  if (row.isNull(column)) return "";
  JsonOut out;
  out.value(round1(row.real(column)));
  return out.text();
}

// Hands text over in pieces of about this size.
constexpr size_t pieceBytes = 64 * 1024;

// Joins many short rows into few calls of write. There is no flush on destruction, so the user
// must call flush at the end or lose the last piece.
class Piecer {
 public:
  explicit Piecer(const std::function<bool(const std::string&)>& write) : write_(write) {}
  // A piece is cut only between added texts, so it may exceed the limit: 65,500 bytes held plus a
  // row of 100 go out as 65,600. False comes only from write and means that the caller should
  // stop.
  bool add(const std::string& text) {
    buffer_ += text;
    if (buffer_.size() < pieceBytes) return true;
    return flush();
  }
  // With nothing held, write is not called, so it never receives an empty piece. The buffer is
  // cleared even when write fails.
  bool flush() {
    if (buffer_.empty()) return true;
    const bool ok = write_(buffer_);
    buffer_.clear();
    return ok;
  }

 private:
  // Held by reference: the function must outlive the Piecer.
  const std::function<bool(const std::string&)>& write_;
  std::string buffer_;
};

// Both exports read this query by column: 0 the time, 1-3 texts, 4-5 attempts, 6-10 figures that
// may be null, 11-15 counts by kind of failure, 16-17 addresses. The left join keeps minutes that
// have no place. The range includes its start and excludes its end.
constexpr const char* minuteExport =
    "SELECT m.t, g.host_port, g.name, g.grp, m.sent, m.received, m.min_ms, m.avg_ms, m.p95_ms, m.max_ms, "
    "m.jitter_ms, m.timeouts, m.refused, m.unreachable, m.other, m.dns, p.public_ip, p.local_ip "
    "FROM minutes m JOIN targets g ON g.id = m.target LEFT JOIN places p ON p.id = m.place "
    "WHERE m.t >= ? AND m.t < ? ORDER BY m.t, g.host_port";
// Completes outageColumns, which must end in a FROM clause naming the outages o. Outages that
// overlap the range are taken, not just those starting in it: for 1000 to 2000, one lasting from
// 900 to 1000 is in, one starting at 2000 is not. The numbered marks let from be bound as 1
// although it appears second.
constexpr const char* outagesInRange = "WHERE o.started < ?2 AND o.ended >= ?1 ORDER BY o.started";

}  // namespace

// Only the first character decides whether text counts as a formula: =1+1 becomes "'=1+1", with
// the apostrophe inside the quotes. A quote within the text is doubled, so a"b becomes "a""b". A
// leading minus counts too, which is why numeric columns do not pass through here.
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

void exportCsv(const std::filesystem::path& file, const TimeRange& range,
               const std::function<bool(const std::string&)>& write) {
  DbError error;
  auto db = Database::open(file, false, readerBusyMs, error);
  // When the database does not open, write is never called, not even for the heading.
  if (!db) return;
  Piecer out(write);
  // The byte-order mark tells a spreadsheet the file is UTF-8, so that Persian names read.
  out.add("\xEF\xBB\xBF");
  out.add("minutes\r\ntime,utc,target,name,group,sent,received,min,avg,p95,max,jitter,timeouts,refused,"
          "unreachable,other,dns,public_ip,local_ip\r\n");
  Statement minutes(*db, minuteExport);
  minutes.bind(1, range.from).bind(2, range.to);
  while (minutes.step()) {
    // Times are given twice, as the stored number for calculation and as UTC text for reading.
    std::string line = std::to_string(minutes.integer(0)) + "," + isoUtc(minutes.integer(0));
    for (int column = 1; column <= 3; ++column) line += "," + csvField(minutes.text(column));
    for (int column = 4; column <= 5; ++column) line += "," + std::to_string(minutes.integer(column));
    for (int column = 6; column <= 10; ++column) line += "," + csvNumber(minutes, column);
    for (int column = 11; column <= 15; ++column) line += "," + std::to_string(minutes.integer(column));
    line += "," + csvField(minutes.text(16)) + "," + csvField(minutes.text(17)) + "\r\n";
    if (!out.add(line)) return;
  }
  // An empty line and a heading row of its own set each section apart, since the sections differ
  // in their columns.
  out.add("\r\noutages\r\ntarget,name,group,start,start_utc,end,end_utc,open,public_ip,local_ip\r\n");
  Statement outages(*db, std::string(outageColumns) + outagesInRange);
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
  // The marks are unnumbered and filled in order of appearance, so ended is compared with the
  // range's start and started with its end. A run that only partly falls in the range is included.
  Statement runs(*db, std::string("SELECT ") + runColumns +
                          " FROM runs r LEFT JOIN places p ON p.id = r.place "
                          "WHERE r.ended >= ? AND r.started < ? ORDER BY r.ended, r.id");
  runs.bind(1, range.from).bind(2, range.to);
  while (runs.step()) {
    std::string line = std::to_string(runs.integer(0)) + "," + csvField(runs.text(1)) + "," + csvField(runs.text(2));
    line += "," + std::to_string(runs.integer(3)) + "," + isoUtc(runs.integer(3));
    line += "," + std::to_string(runs.integer(4)) + "," + isoUtc(runs.integer(4));
    line += "," + std::to_string(runs.integer(7));
    // Column 7, stopped, has already been written, as the heading puts it before label and
    // summary; the rest follow in heading order.
    for (int column : {5, 6, 8, 9}) line += "," + csvField(runs.text(column));
    if (!out.add(line + "\r\n")) return;
  }
  // Sends the last piece, which is usually below the size limit. The early returns skip this
  // because write has already refused.
  out.flush();
}

void exportJson(const std::filesystem::path& file, const TimeRange& range,
                const std::function<bool(const std::string&)>& write) {
  DbError error;
  auto db = Database::open(file, false, readerBusyMs, error);
  if (!db) return;
  Piecer out(write);
  // The outer object is put together by hand and only single rows are built in JsonOut, so a long
  // period is never held in memory whole.
  out.add("{\"from\":" + std::to_string(range.from) + ",\"to\":" + std::to_string(range.to) + ",\"minutes\":[");
  Statement minutes(*db, minuteExport);
  minutes.bind(1, range.from).bind(2, range.to);
  // first is cleared after each row, so every row but the first gets a comma before it, and a
  // section without rows becomes a valid empty array.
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
    // The names follow the query's column order from 6 on: p95, at i = 2, is column 8.
    for (int i = 0; i < 5; ++i) optionalFigure(row, figures[i], minutes, 6 + i);
    row.key("timeouts").value(minutes.integer(11));
    row.key("refused").value(minutes.integer(12));
    row.key("unreachable").value(minutes.integer(13));
    row.key("other").value(minutes.integer(14));
    row.key("dns").value(minutes.integer(15));
    optionalText(row, "ip", minutes, 16);
    optionalText(row, "local", minutes, 17);
    row.endObject();
    // Stopping here leaves the JSON without its closing brackets, so the text is complete only if
    // write accepted every piece.
    if (!out.add((first ? "" : ",") + row.text())) return;
  }
  out.add("],\"outages\":[");
  Statement outages(*db, std::string(outageColumns) + outagesInRange);
  outages.bind(1, range.from).bind(2, range.to);
  for (bool first = true; outages.step(); first = false) {
    JsonOut row;
    outageRow(row, outages);
    if (!out.add((first ? "" : ",") + row.text())) return;
  }
  out.add("],\"runs\":[");
  // The state is appended behind the columns of runColumns and read as column 10 below; a column
  // added to runColumns would shift it.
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
