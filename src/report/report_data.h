#pragma once
// What the evidence report tells about a period, read from the history in
// one go: each monitored host's totals and its course over the period, the
// outages and the lab runs, with times in the machine's local time.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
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
  int64_t start = 0;
  std::string state;  // the run as its live state showed it (JSON)
};

// One monitor group in one minute: the figures the summary weighs the groups
// by, and how many of its hosts lost most of their attempts.
struct GroupMinute {
  int64_t t = 0;
  int hour = 0;  // the local hour of day
  std::string group;
  int64_t sent = 0;
  int64_t received = 0;
  int64_t dns = 0;
  std::optional<double> avgMs;
  int hosts = 0;
  int failing = 0;
  std::string failingName;  // one of the failing hosts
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
  std::vector<GroupMinute> groupMinutes;  // by time
  // The public and local addresses the period's minutes were measured from,
  // the commonest first.
  std::vector<std::pair<std::string, std::string>> places;
  // Game ids as the catalogue names them, for the runs' lines.
  std::map<std::string, std::string> gameNames;
  // What the courses span: from the first minute held to the end of the
  // last; both 0 when the period holds none.
  int64_t chartFrom = 0;
  int64_t chartTo = 0;
};

// How many stretches each host's course is drawn in.
inline constexpr int reportBuckets = 96;
// At most this many outages and runs are listed.
inline constexpr int reportRows = 1000;
