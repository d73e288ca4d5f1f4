#include "report/evidence_report.h"

#include "base/round.h"
#include "history/store/utc_text.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

struct Words {
  const char* dir;
  const char* title;
  const char* period;
  const char* timesNote;
  const char* publicIp;
  const char* local;
  const char* system;
  const char* program;
  const char* generated;
  const char* unknown;
  const char* hosts;
  const char* noHosts;
  const char* host;
  const char* address;
  const char* probes;
  const char* lost;
  const char* loss;
  const char* avg;
  const char* p95;
  const char* outages;
  const char* chartNote;
  const char* noOutages;
  const char* start;
  const char* end;
  const char* duration;
  const char* ongoing;
  const char* lab;
  const char* noRuns;
  const char* time;
  const char* kind;
  const char* game;
  const char* label;
  const char* result;
  const char* stopped;
  const char* minutes;
  const char* seconds;
  const char* dns;
  std::map<std::string, const char*> kinds;
};

const Words english{
    "ltr",
    "Connection evidence report",
    "Period",
    "Times are this computer's local time",
    "Public IP",
    "Local address",
    "Operating system",
    "Measured by",
    "Generated",
    "unknown",
    "Monitored hosts",
    "No host was monitored in this period.",
    "Host",
    "Address",
    "Probes",
    "Lost",
    "Loss",
    "Average",
    "p95",
    "Outages",
    "Line: average latency; red bars: lost probes; shaded: outages.",
    "No outage in this period.",
    "Start",
    "End",
    "Duration",
    "ongoing",
    "Game-lab tests",
    "No game-lab test in this period.",
    "Time",
    "Test",
    "Game",
    "Label",
    "Result",
    "stopped",
    "min",
    "s",
    "DNS errors",
    {{"game", "Server test"}, {"precheck", "Pre-check"}, {"stability", "Stability test"}, {"route", "Route trace"},
     {"speed", "Speed test"}},
};

const Words persian{
    "rtl",
    "گزارش مستند کیفیت اتصال",
    "بازه",
    "زمان‌ها به وقت محلی این رایانه است",
    "IP عمومی",
    "آدرس محلی",
    "سیستم‌عامل",
    "سنجیده با",
    "ساخته‌شده در",
    "نامعلوم",
    "میزبان‌های پایش‌شده",
    "در این بازه هیچ میزبانی پایش نشده است.",
    "میزبان",
    "آدرس",
    "کاوش‌ها",
    "ازدست‌رفته",
    "اتلاف",
    "میانگین",
    "p95",
    "قطعی‌ها",
    "خط: میانگین تأخیر؛ میله‌های قرمز: کاوش‌های ازدست‌رفته؛ سایه: قطعی‌ها.",
    "در این بازه قطعی‌ای نبوده است.",
    "شروع",
    "پایان",
    "مدت",
    "ادامه دارد",
    "تست‌های آزمایشگاه بازی",
    "در این بازه تستی انجام نشده است.",
    "زمان",
    "تست",
    "بازی",
    "برچسب",
    "نتیجه",
    "متوقف‌شده",
    "دقیقه",
    "ثانیه",
    "خطاهای DNS",
    {{"game", "تست سرورها"}, {"precheck", "بررسی پیش از مسابقه"}, {"stability", "تست پایداری"},
     {"route", "بررسی مسیر"}, {"speed", "تست سرعت"}},
};

// Western digits as Persian ones, for figures and times in the Persian page.
std::string localDigits(const std::string& text, bool persian) {
  if (!persian) return text;
  std::string out;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      // U+06F0..U+06F9 in UTF-8: DB B0..DB B9.
      out += '\xDB';
      out += static_cast<char>('\xB0' + (c - '0'));
    } else if (c == '.') {
      out += "\xD9\xAB";  // the Arabic decimal separator
    } else {
      out += c;
    }
  }
  return out;
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", round1(value));
  std::string out = text;
  if (out.size() > 2 && out.ends_with(".0")) out.resize(out.size() - 2);
  return out;
}

std::string offsetText(int64_t seconds) {
  const char sign = seconds < 0 ? '-' : '+';
  const int64_t minutes = std::abs(seconds) / 60;
  char text[16];
  std::snprintf(text, sizeof text, "UTC%c%02lld:%02lld", sign, static_cast<long long>(minutes / 60),
                static_cast<long long>(minutes % 60));
  return text;
}

// Outside text (names, hosts, labels, addresses) always goes in as text, in
// its own direction.
std::string isolated(const std::string& text) {
  return "<bdi>" + htmlText(text) + "</bdi>";
}

std::string lossPercent(int64_t sent, int64_t received) {
  if (sent <= 0) return "";
  return number(static_cast<double>(sent - received) * 100 / static_cast<double>(sent)) + "%";
}

// The host's course over the period: its average latency as a line, lost
// probes as red bars from the bottom, outages shaded.
std::string courseChart(const ReportTarget& target, const Words& words, bool persian) {
  constexpr double width = 640;
  constexpr double height = 120;
  constexpr double top = 14;
  const double step = width / reportBuckets;
  double highest = 0;
  for (const auto& bucket : target.buckets) highest = std::max(highest, bucket.avgMs.value_or(0));
  const double scale = highest > 0 ? (height - top) / (highest * 1.1) : 0;

  std::string svg = "<svg class=\"course\" viewBox=\"0 0 640 120\" role=\"img\" aria-label=\"" +
                    htmlText(target.name) + "\" xmlns=\"http://www.w3.org/2000/svg\">";
  svg += "<rect x=\"0\" y=\"0\" width=\"640\" height=\"120\" fill=\"#fff\" stroke=\"#d6dbe3\"/>";
  // The line breaks where no probe was answered; a point standing alone is a dot.
  std::string line;
  int linePoints = 0;
  double lastX = 0;
  double lastY = 0;
  const auto endLine = [&] {
    if (linePoints == 1) {
      svg += "<circle cx=\"" + number(lastX) + "\" cy=\"" + number(lastY) + "\" r=\"2\" fill=\"#1f5fbf\"/>";
    } else if (linePoints > 1) {
      svg += "<polyline points=\"" + line + "\" fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"1.6\"/>";
    }
    line.clear();
    linePoints = 0;
  };
  for (int i = 0; i < reportBuckets; ++i) {
    const ReportBucket& bucket = target.buckets[i];
    const double x = i * step;
    if (bucket.outage) {
      svg += "<rect x=\"" + number(x) + "\" y=\"0\" width=\"" + number(step) +
             "\" height=\"120\" fill=\"#f6c9c9\"/>";
    }
    if (bucket.sent > 0 && bucket.received < bucket.sent) {
      const double lost = static_cast<double>(bucket.sent - bucket.received) / static_cast<double>(bucket.sent);
      svg += "<rect x=\"" + number(x + step * 0.15) + "\" y=\"" + number(height - lost * (height - top)) +
             "\" width=\"" + number(step * 0.7) + "\" height=\"" + number(lost * (height - top)) +
             "\" fill=\"#d33\"/>";
    }
    if (!bucket.avgMs) {
      endLine();
      continue;
    }
    lastX = x + step / 2;
    lastY = height - *bucket.avgMs * scale;
    line += (line.empty() ? "" : " ") + number(lastX) + "," + number(lastY);
    ++linePoints;
  }
  endLine();
  if (highest > 0) {
    svg += "<text x=\"4\" y=\"11\" font-size=\"10\" fill=\"#555\" direction=\"ltr\">" +
           htmlText(localDigits(number(highest), persian)) + " ms</text>";
  }
  svg += "<title>" + htmlText(target.name) + " — " + htmlText(words.chartNote) + "</title></svg>";
  return svg;
}

std::string durationText(int64_t seconds, const Words& words, bool persian) {
  if (seconds < 120) return localDigits(std::to_string(seconds), persian) + " " + words.seconds;
  return localDigits(number(static_cast<double>(seconds) / 60), persian) + " " + words.minutes;
}

const char* style = R"css(
body{font:14px/1.5 system-ui,"Segoe UI",Tahoma,sans-serif;color:#1b1f24;margin:24px auto;max-width:900px;padding:0 16px}
h1{font-size:22px;margin:0 0 4px}h2{font-size:17px;margin:28px 0 8px;border-bottom:2px solid #1f5fbf;padding-bottom:2px}
table{border-collapse:collapse;width:100%;margin:6px 0}th,td{border:1px solid #d6dbe3;padding:4px 8px;text-align:start;vertical-align:top}
th{background:#eef2f7}td.n{font-variant-numeric:tabular-nums;white-space:nowrap}
.facts th{width:30%}.note{color:#555;font-size:12px}figure{margin:10px 0 16px;break-inside:avoid}
figcaption{font-weight:600}svg.course{width:100%;height:auto;display:block}
tr{break-inside:avoid}@media print{body{margin:0;max-width:none}h2{break-after:avoid}}
)css";

}  // namespace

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
                           int64_t generated) {
  const bool fa = lang == "fa";
  const Words& w = fa ? persian : english;
  const auto digits = [fa](const std::string& text) { return localDigits(text, fa); };
  const auto fact = [&w](const std::string& value) {
    return value.empty() ? htmlText(w.unknown) : "<bdi dir=\"ltr\">" + htmlText(value) + "</bdi>";
  };

  std::string html = "<!doctype html>\n<html lang=\"" + std::string(fa ? "fa" : "en") + "\" dir=\"" + w.dir +
                     "\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\">"
                     "<title>LinkWeft — " + htmlText(w.title) + "</title><style>" + style + "</style></head><body>\n";
  html += "<h1>LinkWeft — " + htmlText(w.title) + "</h1>\n";
  const std::string period = digits(data.fromText) + " – " + digits(data.toText) + " (" +
                             digits(offsetText(data.utcOffset)) + ")";
  html += "<p><strong>" + htmlText(w.period) + ":</strong> <bdi dir=\"ltr\">" + htmlText(period) +
          "</bdi><br><span class=\"note\">" + htmlText(w.timesNote) + ".</span></p>\n";
  html += "<table class=\"facts\">";
  html += "<tr><th>" + htmlText(w.publicIp) + "</th><td>" + fact(place.publicIp) + "</td></tr>";
  html += "<tr><th>" + htmlText(w.local) + "</th><td>" + fact(place.localAddress) + "</td></tr>";
  html += "<tr><th>" + htmlText(w.system) + "</th><td>" + fact(place.system) + "</td></tr>";
  html += "<tr><th>" + htmlText(w.program) + "</th><td>" + fact(place.program) + "</td></tr>";
  html += "<tr><th>" + htmlText(w.generated) + "</th><td><bdi dir=\"ltr\">" + htmlText(digits(isoUtc(generated))) +
          "</bdi></td></tr></table>\n";

  html += "<h2>" + htmlText(w.hosts) + "</h2>\n";
  if (data.targets.empty()) {
    html += "<p>" + htmlText(w.noHosts) + "</p>\n";
  } else {
    html += "<table><tr><th>" + htmlText(w.host) + "</th><th>" + htmlText(w.address) + "</th><th>" +
            htmlText(w.probes) + "</th><th>" + htmlText(w.lost) + "</th><th>" + htmlText(w.dns) + "</th><th>" +
            htmlText(w.loss) + "</th><th>" +
            htmlText(w.avg) + " (ms)</th><th>" + htmlText(w.p95) + " (ms)</th><th>" + htmlText(w.outages) +
            "</th></tr>\n";
    for (const auto& target : data.targets) {
      html += "<tr><td>" + isolated(target.name) + "</td><td><bdi dir=\"ltr\">" + htmlText(target.target) +
              "</bdi></td><td class=\"n\">" + digits(std::to_string(target.sent)) + "</td><td class=\"n\">" +
              digits(std::to_string(target.sent - target.received)) + "</td><td class=\"n\">" +
              digits(std::to_string(target.dns)) + "</td><td class=\"n\">" +
              htmlText(digits(lossPercent(target.sent, target.received))) + "</td><td class=\"n\">" +
              (target.avgMs ? digits(number(*target.avgMs)) : "–") + "</td><td class=\"n\">" +
              (target.p95Ms ? digits(number(*target.p95Ms)) : "–") + "</td><td class=\"n\">" +
              digits(std::to_string(target.outages)) + "</td></tr>\n";
    }
    html += "</table>\n<p class=\"note\">" + htmlText(w.chartNote) + "</p>\n";
    for (const auto& target : data.targets) {
      html += "<figure><figcaption>" + isolated(target.name) + " <span class=\"note\"><bdi dir=\"ltr\">" +
              htmlText(target.target) + "</bdi></span></figcaption>" + courseChart(target, w, fa) + "</figure>\n";
    }
  }

  html += "<h2>" + htmlText(w.outages) + "</h2>\n";
  if (data.outages.empty()) {
    html += "<p>" + htmlText(w.noOutages) + "</p>\n";
  } else {
    html += "<table><tr><th>" + htmlText(w.host) + "</th><th>" + htmlText(w.start) + "</th><th>" + htmlText(w.end) +
            "</th><th>" + htmlText(w.duration) + "</th></tr>\n";
    for (const auto& outage : data.outages) {
      html += "<tr><td>" + isolated(outage.name) + "</td><td class=\"n\"><bdi dir=\"ltr\">" +
              htmlText(digits(outage.startText)) + "</bdi></td><td class=\"n\">" +
              (outage.open ? htmlText(w.ongoing)
                           : "<bdi dir=\"ltr\">" + htmlText(digits(outage.endText)) + "</bdi>") +
              "</td><td class=\"n\">" + htmlText(durationText(outage.end - outage.start, w, fa)) + "</td></tr>\n";
    }
    html += "</table>\n";
  }

  html += "<h2>" + htmlText(w.lab) + "</h2>\n";
  if (data.runs.empty()) {
    html += "<p>" + htmlText(w.noRuns) + "</p>\n";
  } else {
    html += "<table><tr><th>" + htmlText(w.time) + "</th><th>" + htmlText(w.kind) + "</th><th>" + htmlText(w.game) +
            "</th><th>" + htmlText(w.label) + "</th><th>" + htmlText(w.result) + "</th></tr>\n";
    for (const auto& run : data.runs) {
      const auto kind = w.kinds.find(run.kind);
      html += "<tr><td class=\"n\"><bdi dir=\"ltr\">" + htmlText(digits(run.startText)) + "</bdi></td><td>" +
              htmlText(kind == w.kinds.end() ? run.kind : kind->second) + "</td><td>" + isolated(run.game) +
              "</td><td>" + isolated(run.label) + "</td><td>" + isolated(run.summary) +
              (run.stopped ? " <span class=\"note\">(" + htmlText(w.stopped) + ")</span>" : "") + "</td></tr>\n";
    }
    html += "</table>\n";
  }
  html += "</body></html>\n";
  return html;
}
