#include "history/history_rows.h"

#include "base/round.h"

const std::string weightedAverage =
    "sum(m.avg_ms * m.received) / nullif(sum(CASE WHEN m.avg_ms IS NOT NULL THEN m.received END), 0)";

const char* const runColumns =
    "r.id, r.kind, r.game, r.started, r.ended, r.label, r.summary, r.stopped, p.public_ip, p.local_ip";

const char* const outageColumns =
    "SELECT g.host_port, g.name, g.grp, o.started, o.ended, o.open, p.public_ip, p.local_ip "
    "FROM outages o JOIN targets g ON g.id = o.target LEFT JOIN places p ON p.id = o.place ";

void optionalFigure(JsonOut& out, const char* key, const Statement& row, int column) {
  if (!row.isNull(column)) out.key(key).value(round1(row.real(column)));
}

void optionalText(JsonOut& out, const char* key, const Statement& row, int column) {
  if (!row.isNull(column) && !row.text(column).empty()) out.key(key).value(row.text(column));
}

void stateValue(JsonOut& out, const std::string& state) {
  const Json value = Json::parse(state, nullptr, false);
  if (value.is_discarded()) {
    out.null();
  } else {
    out.value(value);
  }
}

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

void outageRow(JsonOut& out, const Statement& row) {
  out.beginObject();
  out.key("target").value(row.text(0));
  out.key("name").value(row.text(1));
  out.key("group").value(row.text(2));
  out.key("start").value(row.integer(3));
  out.key("end").value(row.integer(4));
  if (row.integer(5) != 0) out.key("open").value(true);
  optionalText(out, "ip", row, 6);
  optionalText(out, "local", row, 7);
  out.endObject();
}
