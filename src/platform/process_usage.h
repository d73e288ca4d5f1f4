#pragma once
// The process's own use of the machine, for its metrics.
#include <cstdint>

struct ProcessUsage {
  double cpuSeconds = 0;  // user and system time so far
  uint64_t residentBytes = 0;
  double startUnixSeconds = 0;
};

ProcessUsage processUsage();
