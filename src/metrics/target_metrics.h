#pragma once
// The live monitor's attempts counted for a scraper: per target a histogram
// of connect times, attempts, failures by kind, whether it is up and its
// outages (three failed attempts in a row, as the history counts them).
// Counts are kept by host and port for the life of the process, so that they
// never go backwards when the monitor restarts on a change of its list.
#include "metrics/exposition.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class TargetMetrics {
 public:
  // The failure kinds, in the order they are written.
  static const std::vector<std::string>& failureKinds();

  // key is host:port; seconds is the connect time of a success.
  void succeeded(const std::string& key, const std::string& name, const std::string& group, double seconds);
  // kind is one of failureKinds().
  void failed(const std::string& key, const std::string& name, const std::string& group, const std::string& kind);

  std::vector<MetricFamily> families();

 private:
  struct Counts {
    std::string name;
    std::string group;
    std::vector<uint64_t> buckets;  // cumulative, one per bound
    double sum = 0;
    uint64_t successes = 0;
    uint64_t attempts = 0;
    std::map<std::string, uint64_t> failures;
    bool up = false;
    int failedInARow = 0;
    uint64_t outages = 0;
  };
  Counts& countsOf(const std::string& key, const std::string& name, const std::string& group);

  std::mutex mutex_;
  std::map<std::string, Counts> targets_;
};
