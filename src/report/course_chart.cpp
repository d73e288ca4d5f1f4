/*
 * Draws one host's chart by appending SVG elements to a string. One pass over the buckets paints
 * outage shading and loss bars at once, while latency points gather until a gap or the end of the
 * loop writes them out as a line or a dot. The axes follow, with labels in the reader's digits;
 * coordinates go through reportNumber alone, since SVG needs Western digits.
 */
#include "report/course_chart.h"

#include "base/round.h"
#include "report/calendar_text.h"
#include "report/evidence_report.h"

#include <algorithm>
#include <cstdio>

namespace {

// The plot's edges within the 680 by 150 view box; the space to the left and below holds the axis
// labels.
constexpr double left = 52;
constexpr double right = 672;
constexpr double top = 10;
constexpr double bottom = 118;

std::string shown(const std::string& text, const ReportWords& words) {
  return words.persian ? persianDigits(text) : text;
}

}  // namespace

// The value is rounded before it is printed, and a whole number loses its decimal: 12.0 gives "12"
// and 0 gives "0".
std::string reportNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", round1(value));
  std::string out = text;
  if (out.size() > 2 && out.ends_with(".0")) out.resize(out.size() - 2);
  return out;
}

std::string courseChart(const ReportTarget& target, const ReportWords& words, const ReportData& data) {
  const double step = (right - left) / reportBuckets;
  const double plot = bottom - top;
  double highest = 0;
  for (const auto& bucket : target.buckets) highest = std::max(highest, bucket.avgMs.value_or(0));
  // A tenth of headroom keeps the peak below the frame: with a highest average of 100 ms, that
  // point stands 98.2 of the 108 units up. Without any latency the scale is 0, which avoids
  // dividing by zero.
  const double scale = highest > 0 ? plot / (highest * 1.1) : 0;
  const auto n = [](double value) { return reportNumber(value); };

  std::string svg = "<svg class=\"course\" viewBox=\"0 0 680 150\" role=\"img\" aria-label=\"" + htmlText(target.name) +
                    "\" xmlns=\"http://www.w3.org/2000/svg\" direction=\"ltr\">";
  svg += "<rect x=\"" + n(left) + "\" y=\"" + n(top) + "\" width=\"" + n(right - left) + "\" height=\"" + n(plot) +
         "\" fill=\"#fff\" stroke=\"#d6dbe3\"/>";
  // The line breaks where no probe was answered; a point standing alone is a dot.
  std::string line;
  int linePoints = 0;
  double lastX = 0;
  double lastY = 0;
  const auto endLine = [&] {
    if (linePoints == 1) {
      svg += "<circle cx=\"" + n(lastX) + "\" cy=\"" + n(lastY) + "\" r=\"2\" fill=\"#1f5fbf\"/>";
    } else if (linePoints > 1) {
      svg += "<polyline points=\"" + line + "\" fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"1.6\"/>";
    }
    line.clear();
    linePoints = 0;
  };
  for (int i = 0; i < reportBuckets; ++i) {
    const ReportBucket& bucket = target.buckets[static_cast<size_t>(i)];
    const double x = left + i * step;
    if (bucket.outage) {
      svg += "<rect x=\"" + n(x) + "\" y=\"" + n(top) + "\" width=\"" + n(step) + "\" height=\"" + n(plot) +
             "\" fill=\"#f6c9c9\"/>";
    }
    // Bars measure the share lost against the full plot height, not the latency axis: 3 lost of 10
    // gives a bar of 32.4 units, starting at y 85.6.
    if (bucket.sent > 0 && bucket.received < bucket.sent) {
      const double lost = static_cast<double>(bucket.sent - bucket.received) / static_cast<double>(bucket.sent);
      svg += "<rect x=\"" + n(x + step * 0.15) + "\" y=\"" + n(bottom - lost * plot) + "\" width=\"" +
             n(step * 0.7) + "\" height=\"" + n(lost * plot) + "\" fill=\"#d33\"/>";
    }
    if (!bucket.avgMs) {
      endLine();
      continue;
    }
    lastX = x + step / 2;
    lastY = bottom - *bucket.avgMs * scale;
    line += (line.empty() ? "" : " ") + n(lastX) + "," + n(lastY);
    ++linePoints;
  }
  // Writes out the line still open when the last bucket has an average.
  endLine();
  // The latency axis: its top figure and zero, with the unit.
  const std::string label = "<text font-size=\"10\" fill=\"#555\" text-anchor=\"end\" x=\"" + n(left - 4) + "\" y=\"";
  if (highest > 0) svg += label + n(top + 8) + "\">" + htmlText(shown(n(highest * 1.1), words)) + "</text>";
  svg += label + n(bottom) + "\">" + htmlText(shown("0", words)) + "</text>";
  svg += "<text font-size=\"10\" fill=\"#555\" x=\"2\" y=\"" + n(top + 50) + "\" transform=\"rotate(-90 8 " +
         n(top + 50) + ")\" text-anchor=\"middle\">" + htmlText(words.latencyAxis) + "</text>";
  // The time axis: five marks across the stretch that holds data.
  const int64_t span = std::max<int64_t>(data.chartTo - data.chartFrom, 1);
  // Times within a day, dates over many days, both in between (a mark a few hours on would repeat a date).
  const bool withinDay = span <= 86400;
  // Marks lie a quarter of the span apart, so beyond four days they are more than a day apart and
  // a date alone tells them apart.
  const bool manyDays = span > 4 * 86400;
  for (int mark = 0; mark <= 4; ++mark) {
    const int64_t at = data.chartFrom + span * mark / 4;
    const double x = left + (right - left) * mark / 4;
    std::string text = offsetText(at, data.utcOffset);
    text = withinDay ? shown(text.substr(11), words) : calendarText(manyDays ? text.substr(0, 10) : text, words.persian);
    // The outer labels grow inwards from their marks, so they don't run past the ends of the plot.
    const char* anchor = mark == 0 ? "start" : (mark == 4 ? "end" : "middle");
    svg += "<line x1=\"" + n(x) + "\" x2=\"" + n(x) + "\" y1=\"" + n(bottom) + "\" y2=\"" + n(bottom + 4) +
           "\" stroke=\"#999\"/><text font-size=\"10\" fill=\"#555\" text-anchor=\"" + anchor + "\" x=\"" + n(x) +
           "\" y=\"" + n(bottom + 16) + "\">" + htmlText(text) + "</text>";
  }
  svg += "<title>" + htmlText(target.name) + " — " + htmlText(words.chartNote) + "</title></svg>";
  return svg;
}
