#include "report/report_query.h"

#include "base/round.h"

#include <algorithm>

namespace {

void readInto(Database& db, const TimeRange& range, ReportData& data) {
  data.from = range.from;
  data.to = range.to;
  {
    Statement row(db,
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
    Statement rows(db,
                   "SELECT g.host_port, g.name, g.grp, sum(m.sent), sum(m.received), " + weightedAverage +
                       ", max(m.p95_ms), "
                   "(SELECT count(*) FROM outages o WHERE o.target = g.id AND o.started < ?2 AND o.ended >= ?1), "
                   "sum(m.dns) "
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
      target.dns = rows.integer(8);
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
  // The courses span the minutes that hold data, not the whole period asked for.
  {
    Statement row(db, "SELECT min(t), max(t) FROM minutes WHERE t >= ?1 AND t < ?2");
    row.bind(1, range.from).bind(2, range.to);
    if (row.step() && !row.isNull(0)) {
      data.chartFrom = row.integer(0);
      data.chartTo = std::min(row.integer(1) + 60, range.to);
    }
  }
  const TimeRange chart{data.chartFrom, std::max(data.chartTo, data.chartFrom + 1)};
  const int64_t span = chart.to - chart.from;
  const auto bucketOf = [&](int64_t t) {
    return static_cast<int>(std::clamp<int64_t>((t - chart.from) * reportBuckets / span, 0, reportBuckets - 1));
  };
  {
    Statement rows(db,
                   "SELECT g.host_port, (m.t - ?1) * ?3 / (?2 - ?1), sum(m.sent), sum(m.received), " +
                       weightedAverage + " "
                   "FROM minutes m JOIN targets g ON g.id = m.target WHERE m.t >= ?1 AND m.t < ?2 "
                   "GROUP BY m.target, 2");
    rows.bind(1, chart.from).bind(2, chart.to).bind(3, static_cast<int64_t>(reportBuckets));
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
    Statement rows(db,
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
    Statement rows(db,
                   "SELECT kind, game, label, summary, stopped, "
                   "strftime('%Y-%m-%d %H:%M', started, 'unixepoch', 'localtime'), started, state "
                   "FROM runs WHERE started < ?2 AND ended >= ?1 ORDER BY started, id LIMIT ?3");
    rows.bind(1, range.from).bind(2, range.to).bind(3, static_cast<int64_t>(reportRows));
    while (rows.step()) {
      data.runs.push_back({rows.text(0), rows.text(1), rows.text(2), rows.text(3), rows.text(5), rows.integer(4) != 0,
                           rows.integer(6), rows.text(7)});
    }
  }
  {
    Statement rows(db,
                   "SELECT p.public_ip, p.local_ip FROM minutes m JOIN places p ON p.id = m.place "
                   "WHERE m.t >= ?1 AND m.t < ?2 GROUP BY p.id ORDER BY count(*) DESC, p.id");
    rows.bind(1, range.from).bind(2, range.to);
    while (rows.step()) data.places.emplace_back(rows.text(0), rows.text(1));
  }
  {
    // A host fails a minute when it lost at least half of its attempts or
    // was in an outage for at least half of it. The outages' minutes are
    // few: listed once rather than looked up for every minute.
    const std::string outageMinutes =
        "WITH RECURSIVE om(target, t, started, ended) AS ("
        "SELECT target, max(started, ?1) / 60 * 60, started, ended FROM outages WHERE started < ?2 AND ended >= ?1 "
        "UNION ALL SELECT target, t + 60, started, ended FROM om WHERE t + 60 < min(ended, ?2)) "
        "SELECT target, t FROM om WHERE min(ended, t + 60) - max(started, t) >= 30 GROUP BY target, t";
    const std::string failed = "(m.received * 2 <= m.sent OR x.t IS NOT NULL)";
    Statement rows(db,
                   "SELECT m.t, CAST(strftime('%H', m.t, 'unixepoch', 'localtime') AS INTEGER), g.grp, "
                   "sum(m.sent), sum(m.received), sum(m.dns), " + weightedAverage + ", count(*), "
                   "sum(" + failed + "), min(CASE WHEN " + failed + " THEN g.name END) "
                   "FROM minutes m JOIN targets g ON g.id = m.target "
                   "LEFT JOIN (" + outageMinutes + ") x ON x.target = m.target AND x.t = m.t "
                   "WHERE m.t >= ?1 AND m.t < ?2 GROUP BY m.t, g.grp ORDER BY m.t, g.grp");
    rows.bind(1, range.from).bind(2, range.to);
    while (rows.step()) {
      GroupMinute minute;
      minute.t = rows.integer(0);
      minute.hour = static_cast<int>(rows.integer(1));
      minute.group = rows.text(2);
      minute.sent = rows.integer(3);
      minute.received = rows.integer(4);
      minute.dns = rows.integer(5);
      if (!rows.isNull(6)) minute.avgMs = rows.real(6);
      minute.hosts = static_cast<int>(rows.integer(7));
      minute.failing = static_cast<int>(rows.integer(8));
      if (!rows.isNull(9)) minute.failingName = rows.text(9);
      data.groupMinutes.push_back(std::move(minute));
    }
  }
}

}  // namespace

ReportData readReport(HistoryReader& reader, const TimeRange& range) {
  ReportData data;
  reader.read([&](Database& db) { readInto(db, range, data); });
  return data;
}
