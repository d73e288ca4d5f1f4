/*
 * Gathers one scrape: the target and region families come first, then the build and process
 * figures, and writeExposition prints them all in the requested format.
 */
#include "metrics/fleet_metrics.h"

#include "platform/process_usage.h"

std::string FleetMetrics::scrape(ExpositionFormat format) {
  std::vector<MetricFamily> families = targets_.families();
  for (MetricFamily& family : regions_.families()) families.push_back(std::move(family));
  families.push_back({"linkweft_build_info", "The running build; always 1.", MetricType::gauge, "",
                      {{"", {{"version", version_}}, 1}}});
  // Read anew for each scrape, so the process families keep no state here.
  const ProcessUsage usage = processUsage();
  // The name leaves out "_total", which the sample's suffix adds; with it in both places the
  // sample would read "_total_total".
  families.push_back({"process_cpu_seconds", "User and system CPU time spent.", MetricType::counter, "seconds",
                      {{"_total", {}, usage.cpuSeconds}}});
  families.push_back({"process_resident_memory_bytes", "Resident memory size.", MetricType::gauge, "bytes",
                      {{"", {}, static_cast<double>(usage.residentBytes)}}});
  families.push_back({"process_start_time_seconds", "Start time of the process since the Unix epoch.",
                      MetricType::gauge, "seconds", {{"", {}, usage.startUnixSeconds}}});
  return writeExposition(families, format);
}
