#pragma once
// Everything "/metrics" shows: the monitor's targets, the game regions'
// last tests, the build and the process itself.
#include "metrics/exposition.h"
#include "metrics/region_metrics.h"
#include "metrics/target_metrics.h"

#include <string>

class FleetMetrics {
 public:
  explicit FleetMetrics(std::string version) : version_(std::move(version)) {}

  TargetMetrics& targets() { return targets_; }
  RegionMetrics& regions() { return regions_; }

  // The body of one scrape.
  std::string scrape(ExpositionFormat format);

 private:
  const std::string version_;
  TargetMetrics targets_;
  RegionMetrics regions_;
};
