/*
 * Renders metric families as the text a scraper reads. formatFor picks the format from the Accept
 * header, and the same choice has to go to contentType and writeExposition, or header and body
 * disagree. addHistogram prepares a family's samples beforehand; writeExposition then prints each
 * family's description followed by its samples.
 */
#include "metrics/exposition.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace {

std::string number(double value) {
  // Both formats spell these values their own way, and to_chars would write "nan" and "inf".
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char buffer[32];
  // Gives the shortest text that reads back as the same double, whatever the locale: 0.1 stays
  // "0.1". Such a text takes at most 24 characters, so the buffer cannot run out.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string escaped(const std::string& text, bool quotes) {
  std::string out;
  for (const char c : text) {
    // One pass over the input, so a backslash added here is not escaped again.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' && quotes) {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  return out;
}

const char* typeWord(MetricType type) {
  switch (type) {
    case MetricType::counter: return "counter";
    case MetricType::histogram: return "histogram";
    case MetricType::gauge: break;
  }
  return "gauge";
}

void writeSample(std::string& out, const std::string& name, const MetricSample& sample) {
  out += name + sample.suffix;
  if (!sample.labels.empty()) {
    out += '{';
    for (size_t i = 0; i < sample.labels.size(); ++i) {
      if (i > 0) out += ',';
      out += sample.labels[i].first + "=\"" + escaped(sample.labels[i].second, true) + '"';
    }
    out += '}';
  }
  out += ' ' + number(sample.value) + '\n';
}

}  // namespace

ExpositionFormat formatFor(const std::string& acceptHeader) {
  // A plain search without regard to q weights: a header that lists both formats gets OpenMetrics.
  return acceptHeader.find("application/openmetrics-text") != std::string::npos ? ExpositionFormat::openMetrics
                                                                                 : ExpositionFormat::text;
}

std::string contentType(ExpositionFormat format) {
  return format == ExpositionFormat::openMetrics ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
                                                 : "text/plain; version=0.0.4; charset=utf-8";
}

std::string writeExposition(const std::vector<MetricFamily>& families, ExpositionFormat format) {
  const bool open = format == ExpositionFormat::openMetrics;
  std::string out;
  for (const MetricFamily& family : families) {
    // The older format names a counter by its samples' name; OpenMetrics by the family's.
    const std::string described = family.type == MetricType::counter && !open ? family.name + "_total" : family.name;
    // Quotes in the help are escaped for OpenMetrics only; the older format knows no such escape
    // there.
    out += "# HELP " + described + ' ' + escaped(family.help, open) + '\n';
    out += "# TYPE " + described + ' ' + typeWord(family.type) + '\n';
    if (open && !family.unit.empty()) out += "# UNIT " + described + ' ' + family.unit + '\n';
    for (const MetricSample& sample : family.samples) writeSample(out, family.name, sample);
  }
  // OpenMetrics requires this end mark, which lets a scraper notice a body that was cut short.
  if (open) out += "# EOF\n";
  return out;
}

void addHistogram(MetricFamily& family, const MetricLabels& labels, const std::vector<double>& bounds,
                  const std::vector<uint64_t>& cumulative, double sum, uint64_t count) {
  // The counts are written as they come, so they must already be cumulative, with one entry for
  // each bound.
  for (size_t i = 0; i < bounds.size(); ++i) {
    MetricLabels bucket = labels;
    bucket.emplace_back("le", number(bounds[i]));
    family.samples.push_back({"_bucket", std::move(bucket), static_cast<double>(cumulative[i])});
  }
  MetricLabels last = labels;
  last.emplace_back("le", "+Inf");
  // Values above the last bound show up only here, and this bucket has to equal "_count".
  family.samples.push_back({"_bucket", std::move(last), static_cast<double>(count)});
  family.samples.push_back({"_sum", labels, sum});
  family.samples.push_back({"_count", labels, static_cast<double>(count)});
}
