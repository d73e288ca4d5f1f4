#pragma once
// The last server test of each game region, for a scraper.
#include "metrics/exposition.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class RegionMetrics {
 public:
  // grade is the word of the test ("excellent" .. "unreachable").
  void tested(const std::string& game, const std::string& region, double averageSeconds, double lossRatio,
              const std::string& grade);
  std::vector<MetricFamily> families();

  // excellent 4, good 3, playable 2, bad 1, anything else 0.
  static int gradeNumber(const std::string& grade);

 private:
  struct Last {
    double averageSeconds = 0;
    double lossRatio = 0;
    int grade = 0;
  };
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Last> regions_;
};
