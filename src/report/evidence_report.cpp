/*
 * Builds the evidence report as one HTML page held in a string. evidenceReport writes the head
 * with its style sheet, then the summary, hosts, outages and runs sections append in turn to the
 * html of a shared Page. Text turns into markup through htmlText, called directly or by helpers
 * such as isolated and ltr. When addresses are to be hidden, the summary leaves them out of its
 * facts and a last pass goes over the finished page, so nothing may be appended after it.
 */
#include "report/evidence_report.h"

#include "report/calendar_text.h"
#include "report/course_chart.h"
#include "report/fault_finding.h"
#include "report/report_words.h"
#include "report/run_headline.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

// Carries the page under construction with the words and data the sections read. when(), group()
// and moment() return text already escaped for HTML; digits(), figure(), count(), percent(), ms(),
// fill() and duration() return plain text. Escaping the first kind again would show entities to
// the reader, and the second kind needs htmlText whenever it holds words or outside text.
struct Page {
  const ReportWords& w;
  const ReportData& data;
  std::string html;

  std::string digits(const std::string& text) const { return w.persian ? persianDigits(text) : text; }
  std::string when(const std::string& localText) const { return htmlText(calendarText(localText, w.persian)); }
  std::string figure(double value) const { return digits(reportNumber(value)); }
  std::string count(int64_t value) const { return digits(std::to_string(value)); }
  std::string percent(std::optional<double> value) const { return value ? figure(*value) + "%" : "–"; }
  std::string ms(std::optional<double> value) const { return value ? figure(*value) : "–"; }
  std::string group(const std::string& code) const {
    const auto it = w.groups.find(code);
    return htmlText(it == w.groups.end() ? code : it->second);
  }
  // Puts each value in place of the first "%s" still in the pattern. A pattern without one leaves
  // the value out, so a sentence that names no host can share the call with one that does.
  std::string fill(const char* pattern, const std::string& a, const std::string& b = "") const {
    std::string out = pattern;
    for (const std::string* value : {&a, &b}) {
      const size_t at = out.find("%s");
      if (at == std::string::npos) break;
      out.replace(at, 2, *value);
    }
    return out;
  }
  // Units change late enough to keep the figure telling: 119 stays in seconds, 120 becomes 2
  // minutes, 5400 is 90 minutes, and hours begin at 10800 with 3.
  std::string duration(int64_t seconds) const {
    if (seconds < 120) return count(seconds) + " " + w.seconds;
    if (seconds < 3 * 3600) return figure(static_cast<double>(seconds) / 60) + " " + w.minutes;
    return figure(static_cast<double>(seconds) / 3600) + " " + w.hoursWord;
  }
  // A local time and beneath it the same moment in UTC.
  std::string moment(const std::string& localText, int64_t unix) const {
    // "2027-01-02 14:19" is 16 characters long, so a longer text carries seconds and the UTC line
    // shows them as well.
    return "<bdi>" + when(localText) + "</bdi><br><span class=\"utc\">" +
           htmlText(utcText(unix, localText.size() > 16)) + "</span>";
  }
};

// The sign is taken off first, as a negative remainder would print a second minus: -12600 seconds
// become 210 minutes and then "UTC-03:30".
std::string zoneText(int64_t seconds) {
  const char sign = seconds < 0 ? '-' : '+';
  const int64_t minutes = std::abs(seconds) / 60;
  char text[48];
  std::snprintf(text, sizeof text, "UTC%c%02lld:%02lld", sign, static_cast<long long>(minutes / 60),
                static_cast<long long>(minutes % 60));
  return text;
}

// Outside text (names, hosts, labels, addresses) always goes in as text, in
// its own direction.
std::string isolated(const std::string& text) { return "<bdi>" + htmlText(text) + "</bdi>"; }
// The direction is fixed here, not detected from the content: an address or an hour range may hold
// no letter to detect it from, and its parts would change places on a right-to-left page.
std::string ltr(const std::string& text) { return "<bdi dir=\"ltr\">" + htmlText(text) + "</bdi>"; }


// Goes through GroupFigures so that hosts and groups share one rule for loss. The text is empty
// when there is no loss figure, and its digits are Western until the caller converts them.
std::string lossOf(int64_t sent, int64_t received) {
  GroupFigures figures;
  figures.sent = sent;
  figures.received = received;
  const auto loss = figures.lossPercent();
  return loss ? reportNumber(*loss) + "%" : "";
}

// Writes the first section from one Finding: findFault's result supplies the verdict, the worst
// hour, the table of groups and the counted patterns, so they agree with each other. The parts
// with nothing to show are left out.
void writeSummary(Page& p, const ReportPlace& place, bool hide, int64_t generated) {
  const ReportWords& w = p.w;
  const ReportData& data = p.data;
  const Finding finding = findFault(data.groupMinutes);
  p.html += "<section class=\"first\"><h2>" + htmlText(w.summary) + "</h2>\n";
  // at() throws for a place that has no sentence, so a new result from findFault needs its wording
  // added too; the patterns further down work the same way.
  p.html += "<p class=\"finding\"><strong>" + htmlText(w.verdictHead) + ":</strong> " +
            htmlText(p.fill(w.findings.at(finding.place), finding.host)) + "</p>\n";

  // With hiding on, an address row shows the mark even when the address is unknown, so the row
  // doesn't tell the two cases apart.
  const auto fact = [&](const char* head, const std::string& value, bool address) {
    std::string shown = value.empty() ? htmlText(w.unknown) : ltr(value);
    if (address && hide) shown = htmlText(w.hiddenMark);
    p.html += "<tr><th>" + htmlText(head) + "</th><td>" + shown + "</td></tr>";
  };
  p.html += "<table class=\"facts\">";
  p.html += "<tr><th>" + htmlText(w.period) + "</th><td><bdi>" + p.when(data.fromText) + " – " + p.when(data.toText) +
            "</bdi> <span class=\"note\">(" + htmlText(w.timesNote) + (w.persian ? "، " : ", ") +
            ltr(p.digits(zoneText(data.utcOffset))) +
            ")</span><br><span class=\"utc\">" + htmlText(utcText(data.from)) + " – " + htmlText(utcText(data.to)) +
            "</span></td></tr>";
  // The row appears only when the data starts or ends more than an hour inside the period asked
  // for: data that begins 50 minutes late adds nothing, two hours late adds it. A chartFrom of 0
  // leaves it out.
  if (data.chartFrom > 0 && (data.chartFrom - data.from > 3600 || data.to - data.chartTo > 3600)) {
    p.html += "<tr><th>" + htmlText(w.shorterNote) + "</th><td><bdi>" +
              p.when(offsetText(data.chartFrom, data.utcOffset)) + " – " +
              p.when(offsetText(data.chartTo, data.utcOffset)) + "</bdi><br><span class=\"utc\">" +
              htmlText(utcText(data.chartFrom)) + " – " + htmlText(utcText(data.chartTo)) + "</span></td></tr>";
  }
  // The place the figures were taken from: what the minutes recorded, else what this computer knows now.
  const std::string publicIp = data.places.empty() ? place.publicIp : data.places.front().first;
  const std::string local = data.places.empty() ? place.localAddress : data.places.front().second;
  fact(w.publicIp, publicIp, true);
  fact(w.local, local, true);
  fact(w.system, place.system, false);
  fact(w.program, place.program, false);
  p.html += "<tr><th>" + htmlText(w.generated) + "</th><td><span class=\"utc\">" + htmlText(utcText(generated)) +
            "</span></td></tr>";
  const OutageTotal total = outageTotal(data.outages, data.from, data.to);
  p.html += "<tr><th>" + htmlText(w.outages) + "</th><td>" +
            htmlText(p.fill(w.outageTotal, p.count(total.count), p.duration(total.seconds))) + "</td></tr>";
  // A negative hour means that no worst hour was found. The remainder turns the end of hour 23
  // into 00:00 instead of 24:00. The hour is local, with the same hour in UTC beneath it.
  if (finding.worstHour >= 0) {
    char hours[32];
    std::snprintf(hours, sizeof hours, "%02d:00–%02d:00", finding.worstHour, (finding.worstHour + 1) % 24);
    p.html += "<tr><th>" + htmlText(w.worstHour) + "</th><td>" + ltr(p.digits(hours)) + "<br><span class=\"utc\">" +
              htmlText(utcHourText(finding.worstHour, data.utcOffset)) + "</span></td></tr>";
  }
  p.html += "</table>\n";
  if (hide) p.html += "<p class=\"note\">" + htmlText(w.hiddenNote) + "</p>\n";

  if (!finding.period.empty()) {
    p.html += "<table class=\"groups\"><tr><th rowspan=\"2\">" + htmlText(w.groupHead) + "</th><th colspan=\"2\">" +
              htmlText(w.inPeriod) + "</th><th colspan=\"2\">" + htmlText(w.inWorstHour) + "</th></tr><tr><th>" +
              htmlText(w.loss) + "</th><th>" + htmlText(w.avg) + " (ms)</th><th>" + htmlText(w.loss) + "</th><th>" +
              htmlText(w.avg) + " (ms)</th></tr>\n";
    for (const GroupFigures& figures : finding.period) {
      // Matched by group and not by position, since a group may be missing from the worst hour;
      // its two cells then show a dash.
      const auto worst = std::find_if(finding.worst.begin(), finding.worst.end(),
                                      [&](const GroupFigures& g) { return g.group == figures.group; });
      const bool seen = worst != finding.worst.end();
      p.html += "<tr><td>" + p.group(figures.group) + "</td><td class=\"n\">" + p.percent(figures.lossPercent()) +
                "</td><td class=\"n\">" + p.ms(figures.avgMs) + "</td><td class=\"n\">" +
                (seen ? p.percent(worst->lossPercent()) : "–") + "</td><td class=\"n\">" +
                (seen ? p.ms(worst->avgMs) : "–") + "</td></tr>\n";
    }
    p.html += "</table>\n";
  }
  if (!finding.minutes.empty()) {
    p.html += "<p class=\"note\">" + htmlText(w.patternHead) + ": ";
    bool first = true;
    for (const auto& [pattern, minutes] : finding.minutes) {
      p.html += (first ? "" : (w.persian ? "، " : ", ")) + htmlText(w.patterns.at(pattern)) + " " +
                p.count(minutes) + " " + htmlText(w.minutes);
      first = false;
    }
    p.html += "</p>\n";
  }
  p.html += "</section>\n";
}

// Lists every host in one table, then draws a chart for each that answered at least once. The
// hosts that never answered are gathered during that second pass and listed together after the
// charts.
void writeHosts(Page& p) {
  const ReportWords& w = p.w;
  p.html += "<h2>" + htmlText(w.hosts) + "</h2>\n";
  if (p.data.targets.empty()) {
    p.html += "<p>" + htmlText(w.noHosts) + "</p>\n";
    return;
  }
  p.html += "<table><thead><tr><th>" + htmlText(w.host) + "</th><th>" + htmlText(w.group) + "</th><th>" +
            htmlText(w.address) + "</th><th>" + htmlText(w.probes) + "</th><th>" + htmlText(w.lost) + "</th><th>" +
            htmlText(w.dns) + "</th><th>" + htmlText(w.loss) + "</th><th>" + htmlText(w.avg) + " (ms)</th><th>" +
            htmlText(w.p95) + " (ms)</th><th>" + htmlText(w.outages) + "</th></tr></thead>\n";
  for (const auto& target : p.data.targets) {
    p.html += "<tr><td>" + isolated(target.name) + "</td><td>" + p.group(target.group) + "</td><td>" +
              ltr(target.target) + "</td><td class=\"n\">" + p.count(target.sent) + "</td><td class=\"n\">" +
              p.count(target.sent - target.received) + "</td><td class=\"n\">" + p.count(target.dns) +
              "</td><td class=\"n\">" + htmlText(p.digits(lossOf(target.sent, target.received))) +
              "</td><td class=\"n\">" + p.ms(target.avgMs) + "</td><td class=\"n\">" + p.ms(target.p95Ms) +
              "</td><td class=\"n\">" + p.count(target.outages) + "</td></tr>\n";
  }
  p.html += "</table>\n<p class=\"note\">" + htmlText(w.chartNote) + "</p>\n";
  // Points into p.data.targets, which stays unchanged while the page is written.
  std::vector<const ReportTarget*> silent;
  for (const auto& target : p.data.targets) {
    // Without a single reply there is no latency to draw, so the host gets a row in the later
    // table in place of an empty chart.
    if (target.received == 0) {
      silent.push_back(&target);
      continue;
    }
    p.html += "<figure><figcaption>" + isolated(target.name) + " <span class=\"note\">" + ltr(target.target) +
              "</span></figcaption>" + courseChart(target, w, p.data) + "</figure>\n";
  }
  if (silent.empty()) return;
  p.html += "<h3>" + htmlText(w.silentHead) + "</h3>\n<p class=\"note\">" + htmlText(w.silentNote) + "</p>\n";
  p.html += "<table><tr><th>" + htmlText(w.host) + "</th><th>" + htmlText(w.address) + "</th><th>" +
            htmlText(w.probes) + "</th><th>" + htmlText(w.dns) + "</th></tr>\n";
  for (const ReportTarget* target : silent) {
    p.html += "<tr><td>" + isolated(target->name) + "</td><td>" + ltr(target->target) + "</td><td class=\"n\">" +
              p.count(target->sent) + "</td><td class=\"n\">" + p.count(target->dns) + "</td></tr>\n";
  }
  p.html += "</table>\n";
}

void writeOutages(Page& p) {
  const ReportWords& w = p.w;
  p.html += "<h2>" + htmlText(w.outages) + "</h2>\n";
  if (p.data.outages.empty()) {
    p.html += "<p>" + htmlText(w.noOutages) + "</p>\n";
    return;
  }
  p.html += "<table><thead><tr><th>" + htmlText(w.host) + "</th><th>" + htmlText(w.start) + "</th><th>" +
            htmlText(w.end) + "</th><th>" + htmlText(w.duration) + "</th></tr></thead>\n";
  for (const auto& outage : p.data.outages) {
    // An open outage shows the word for ongoing as its end, but its duration is still end minus
    // start, so end has to hold a usable time for open outages as well.
    p.html += "<tr><td>" + isolated(outage.name) + "</td><td class=\"n\">" + p.moment(outage.startText, outage.start) +
              "</td><td class=\"n\">" + (outage.open ? htmlText(w.ongoing) : p.moment(outage.endText, outage.end)) +
              "</td><td class=\"n\">" + htmlText(p.duration(outage.end - outage.start)) + "</td></tr>\n";
  }
  p.html += "</table>\n";
}

void writeRuns(Page& p) {
  const ReportWords& w = p.w;
  p.html += "<h2>" + htmlText(w.lab) + "</h2>\n";
  if (p.data.runs.empty()) {
    p.html += "<p>" + htmlText(w.noRuns) + "</p>\n";
    return;
  }
  p.html += "<ul class=\"runs\">\n";
  for (const auto& run : p.data.runs) {
    // A kind without wording is shown by its code, as is a game without a name below, so an
    // unfamiliar run still gets its line.
    const auto kind = w.kinds.find(run.kind);
    p.html += "<li>";
    if (!run.game.empty()) {
      const auto name = p.data.gameNames.find(run.game);
      p.html += "<strong>" + isolated(name == p.data.gameNames.end() ? run.game : name->second) + "</strong> · ";
    }
    p.html += htmlText(kind == w.kinds.end() ? run.kind : kind->second) + " · <bdi>" + p.when(run.startText) +
              "</bdi> <span class=\"utc\">(" + htmlText(utcText(run.start)) + ")</span>";
    if (!run.label.empty()) p.html += " · «" + isolated(run.label) + "»";
    // The headline comes back as plain text, so it is escaped and isolated here like a name.
    p.html += " — " + isolated(runHeadline(run, w.persian));
    if (run.stopped) p.html += " <span class=\"early\">(" + htmlText(w.stopped) + ")</span>";
    p.html += "</li>\n";
  }
  p.html += "</ul>\n";
}

// Embedded in the page, so the report needs no second file. Sides are given as start and end, not
// left and right, which lets the same rules serve both text directions. In print the summary gets
// a page of its own, and table heads repeat on each page.
const char* style = R"css(
@page{size:A4;margin:14mm 12mm}
body{font:14px/1.5 system-ui,"Segoe UI",Tahoma,sans-serif;color:#1b1f24;margin:24px auto;max-width:900px;padding:0 16px}
h1{font-size:22px;margin:0 0 4px}h2{font-size:17px;margin:28px 0 8px;border-bottom:2px solid #1f5fbf;padding-bottom:2px}
h3{font-size:15px;margin:16px 0 4px}
table{border-collapse:collapse;width:100%;margin:6px 0}th,td{border:1px solid #d6dbe3;padding:4px 8px;text-align:start;vertical-align:top}
th{background:#eef2f7}td.n{font-variant-numeric:tabular-nums;white-space:nowrap}
.facts th{width:30%}.note,.utc{color:#555;font-size:12px}.utc{direction:ltr;unicode-bidi:isolate}
.finding{font-size:16px;background:#fff6e0;border-inline-start:4px solid #e0a100;padding:8px 12px}
figure{margin:10px 0 16px;break-inside:avoid;page-break-inside:avoid}
figcaption{font-weight:600}svg.course{width:100%;height:auto;display:block}
ul.runs{padding-inline-start:20px}ul.runs li{margin:4px 0;break-inside:avoid}.early{color:#b35c00;font-weight:600}
tr,li{break-inside:avoid;page-break-inside:avoid}thead{display:table-header-group}
h2,h3,h3+.note{break-after:avoid;page-break-after:avoid}
@media print{body{margin:0;max-width:none;padding:0;font-size:12px}section.first{break-after:page}}
)css";

// An index past the end gives false, so callers may look beyond the text. Letters and colons count
// because IPv6 addresses hold them. The cast is needed as isalnum is undefined for negative
// values, which UTF-8 bytes can be as plain char.
bool addressChar(const std::string& text, size_t i) {
  return i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == ':');
}

// Whether the address found at [at, end) stands on its own: 10.1.1.9 is not
// the start of 10.1.1.90 nor the end of 110.1.1.9, while a full stop after it
// may end a sentence.
bool standsAlone(const std::string& text, size_t at, size_t end) {
  const bool dotBefore = at >= 2 && text[at - 1] == '.' && addressChar(text, at - 2);
  const bool before = at > 0 && (addressChar(text, at - 1) || dotBefore);
  const bool dotAfter = end < text.size() && text[end] == '.' && addressChar(text, end + 1);
  return !before && !addressChar(text, end) && !dotAfter;
}

// Every address of the place replaced, wherever outside text carried it.
void scrub(std::string& html, const std::vector<std::string>& addresses, const std::string& mark) {
  for (const std::string& address : addresses) {
    // An unknown address is empty, and an empty search text is found at every position, which
    // would strew marks through the page.
    if (address.size() < 3) continue;
    size_t at = html.find(address);
    while (at != std::string::npos) {
      if (!standsAlone(html, at, at + address.size())) {
        // Moves on by one character only, so that a match overlapping the rejected one is still
        // found.
        at = html.find(address, at + 1);
        continue;
      }
      html.replace(at, address.size(), mark);
      // Continues behind the mark, so the inserted text is never searched and the loop ends
      // whatever the mark contains.
      at = html.find(address, at + mark.size());
    }
  }
}

}  // namespace

// Quotes are escaped too, because the result also goes into attributes, such as the chart's
// aria-label. Apply it once: a second pass turns "&amp;" into "&amp;amp;".
std::string htmlText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string evidenceReport(const ReportData& data, const ReportPlace& place, const std::string& lang,
                           int64_t generated, bool hide) {
  Page p{reportWords(lang == "fa"), data, ""};
  const ReportWords& w = p.w;
  p.html = "<!doctype html>\n<html lang=\"" + std::string(w.lang) + "\" dir=\"" + w.dir +
           "\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\">"
           "<title>LinkWeft — " + htmlText(w.title) + "</title><style>" + style + "</style></head><body>\n";
  p.html += "<h1>LinkWeft — " + htmlText(w.title) + "</h1>\n";
  writeSummary(p, place, hide, generated);
  writeHosts(p);
  writeOutages(p);
  writeRuns(p);
  p.html += "</body></html>\n";
  // Runs last because names, labels and headlines may carry an address as well. The list joins
  // this computer's present addresses with those recorded in the data, which can differ when the
  // network changed during the period.
  if (hide) {
    std::vector<std::string> addresses = {place.publicIp, place.localAddress};
    for (const auto& [publicIp, local] : data.places) {
      addresses.push_back(publicIp);
      addresses.push_back(local);
    }
    // The mark goes straight into finished markup, so it is escaped first.
    scrub(p.html, addresses, htmlText(w.hiddenMark));
  }
  return p.html;
}
