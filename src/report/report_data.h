#pragma once
// What the evidence report tells about a period, read from the history in
// one go: each monitored host's totals and its course over the period, the
// outages and the lab runs, with times in the machine's local time.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ReportBucket {
  int64_t sent = 0;
  int64_t received = 0;
  std::optional<double> avgMs;
  bool outage = false;  // an outage overlapped this stretch
};

struct ReportTarget {
  std::string target;  // host:port
  std::string name;
  std::string group;
  int64_t sent = 0;
  int64_t received = 0;
  int64_t dns = 0;  // of the attempts lost, the lookups that found no address
  std::optional<double> avgMs;
  std::optional<double> p95Ms;  // the worst minute's
  int outages = 0;
  std::vector<ReportBucket> buckets;  // the period in equal stretches, oldest first
};

struct ReportOutage {
  std::string name;
  std::string target;
  int64_t start = 0;
  int64_t end = 0;
  std::string startText;  // local time
  std::string endText;
  bool open = false;
};

struct ReportRun {
  std::string kind;
  std::string game;
  std::string label;
  std::string summary;
  std::string startText;
  bool stopped = false;
};

struct ReportData {
  int64_t from = 0;
  int64_t to = 0;
  std::string fromText;  // local time, to the minute
  std::string toText;
  int64_t utcOffset = 0;  // seconds east of UTC at the period's end
  std::vector<ReportTarget> targets;
  std::vector<ReportOutage> outages;
  std::vector<ReportRun> runs;
};

// How many stretches each host's course is drawn in.
inline constexpr int reportBuckets = 96;
// At most this many outages and runs are listed.
inline constexpr int reportRows = 1000;
