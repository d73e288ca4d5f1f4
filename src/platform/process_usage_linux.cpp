/*
 * Reads CPU time from getrusage, and resident memory and the start time from /proc; a /proc file
 * that can't be opened leaves its figure at 0.
 */
#include "platform/process_usage.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// /proc/self/stat's start time is in clock ticks after boot.
double startSeconds() {
  std::ifstream statFile("/proc/self/stat");
  std::string line;
  std::getline(statFile, line);
  // The last parenthesis, since the program's name stands in parentheses and may itself hold
  // spaces or a closing one.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  // The 22nd field; fields(3) is the state, the first after the name.
  for (int i = 3; i < 22 && fields >> field;) ++i;
  unsigned long long ticks = 0;
  if (!(fields >> ticks)) return 0;
  std::ifstream statAll("/proc/stat");
  for (std::string entry; statAll >> entry;) {
    if (entry == "btime") {
      double boot = 0;
      statAll >> boot;
      return boot + static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
  }
  return 0;
}

}  // namespace

ProcessUsage processUsage() {
  ProcessUsage usage;
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  usage.cpuSeconds = static_cast<double>(self.ru_utime.tv_sec + self.ru_stime.tv_sec) +
                     static_cast<double>(self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6;
  std::ifstream statm("/proc/self/statm");
  unsigned long long size = 0;
  unsigned long long resident = 0;
  if (statm >> size >> resident) usage.residentBytes = resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  // The start never changes, so its two files are read on the first call only; a 0 from a failed
  // read is kept too.
  static const double started = startSeconds();
  usage.startUnixSeconds = started;
  return usage;
}
