/*
 * Asks Windows for the process's times and memory counters; a query that fails leaves its fields
 * at 0.
 */
#include "platform/process_usage.h"

#include <windows.h>
#include <psapi.h>

namespace {

// Joins the two 32-bit halves and turns units of 100 ns into seconds: 25,000,000 units are 2.5.
// Durations and points in time both pass through here.
double seconds100ns(const FILETIME& time) {
  ULARGE_INTEGER value;
  value.LowPart = time.dwLowDateTime;
  value.HighPart = time.dwHighDateTime;
  return static_cast<double>(value.QuadPart) / 1e7;
}

}  // namespace

ProcessUsage processUsage() {
  ProcessUsage usage;
  FILETIME created;
  FILETIME exited;
  FILETIME kernel;
  FILETIME user;
  if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
    usage.cpuSeconds = seconds100ns(kernel) + seconds100ns(user);
    // FILETIME counts from 1601; Unix time from 1970.
    usage.startUnixSeconds = seconds100ns(created) - 11644473600.0;
  }
  PROCESS_MEMORY_COUNTERS memory{};
  if (K32GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory)) usage.residentBytes = memory.WorkingSetSize;
  return usage;
}
