#pragma once
// The live monitor's attempts gathered into one row per target and minute,
// and its outages (three or more failed attempts in a row) as they open,
// grow and close. Pure bookkeeping: the caller supplies every time.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// One attempt of the monitor: a connection, or the name lookup before it.
struct MonitorProbe {
  std::string key;  // host:port: a target's identity across runs
  std::string name;
  std::string group;
  int64_t atMs = 0;     // Unix milliseconds when its outcome was filed
  std::string failure;  // "" when it connected, else "timeout", "refused", "unreach", "other" or "dns"
  double ms = 0;        // connect time when it connected
};

struct MinuteRow {
  std::string key;
  std::string name;
  std::string group;
  int64_t minute = 0;  // Unix seconds at the start of the minute
  int64_t sent = 0;
  int64_t received = 0;
  int64_t timeouts = 0;
  int64_t refused = 0;
  int64_t unreachable = 0;
  int64_t other = 0;
  int64_t dns = 0;  // lookups that found no address
  // One decimal; none when nothing connected (jitter: fewer than two).
  std::optional<double> min, avg, p95, max, jitter;
};

struct OutageMark {
  std::string key;
  std::string name;
  std::string group;
  int64_t started = 0;  // Unix seconds of the first failed attempt
  int64_t ended = 0;    // of the latest failed attempt, or of the answer that ended it
  bool open = true;
};

struct BookPage {
  std::vector<MinuteRow> rows;
  std::vector<OutageMark> outages;  // those that changed since the last page
};

class MinuteBook {
 public:
  // An answer this long after the last failure did not end the outage: the
  // monitor was stopped in between, so the outage ends at its last failure.
  static constexpr int64_t longestGapSeconds = 60;

  void add(const MonitorProbe& probe);
  // The rows of every minute that began before beforeMinute (Unix seconds),
  // and the outages that changed; all rows when beforeMinute is none.
  BookPage take(std::optional<int64_t> beforeMinute);

 private:
  struct Minute {
    int64_t sent = 0, timeouts = 0, refused = 0, unreachable = 0, other = 0, dns = 0;
    std::vector<double> answers;  // in order
  };
  struct Streak {
    int64_t failures = 0;
    int64_t firstMs = 0;
    int64_t lastMs = 0;
  };
  struct Track {
    std::string name, group;
    std::map<int64_t, Minute> minutes;
    Streak streak;
  };

  std::map<std::string, Track> tracks_;
  std::map<std::pair<std::string, int64_t>, OutageMark> changed_;
};

// The row of one target's minute from its attempts.
MinuteRow minuteRow(const std::string& key, int64_t minute, int64_t sent, const std::vector<double>& answers);
