#pragma once
// Metric families written in the Prometheus text format (0.0.4) or in
// OpenMetrics 1.0, which a scraper asks for in its Accept header.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum class MetricType { counter, gauge, histogram };

using MetricLabels = std::vector<std::pair<std::string, std::string>>;

struct MetricSample {
  std::string suffix;  // "_total" of a counter; "_bucket", "_sum", "_count" of a histogram; else empty
  MetricLabels labels;
  double value = 0;
};

struct MetricFamily {
  std::string name;  // without a counter's "_total"
  std::string help;
  MetricType type = MetricType::gauge;
  std::string unit;  // the base unit the name ends with ("seconds"), or empty
  std::vector<MetricSample> samples;
};

enum class ExpositionFormat { text, openMetrics };

ExpositionFormat formatFor(const std::string& acceptHeader);
std::string contentType(ExpositionFormat format);
std::string writeExposition(const std::vector<MetricFamily>& families, ExpositionFormat format);

// A histogram's samples from its cumulative bucket counts (one per upper
// bound, the +Inf bucket being count), sum and count.
void addHistogram(MetricFamily& family, const MetricLabels& labels, const std::vector<double>& bounds,
                  const std::vector<uint64_t>& cumulative, double sum, uint64_t count);
