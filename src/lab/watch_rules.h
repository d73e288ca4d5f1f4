#pragma once
// The match watch's rules: what each 2-second bucket of a series says, when
// the game series has an incident and when it is over, which alerts an
// incident raises, and where the line broke, judged by what the other series
// did in the same buckets.
#include "base/json_writer.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

// One 2-second period of one series.
struct WatchBucket {
  int64_t N = 0;     // probes started in the period; 0 in a gap
  int64_t Lost = 0;  // of those, lost
  double Sum = 0;    // of the answered round trips, ms
  double Max = 0;    // largest round trip, ms
  int64_t Spk = 0;   // spikes against the series' recent median
  int64_t Drops = 0;  // runs of three or more losses that reached three here
  int64_t OutMs = 0;  // lost time of such runs counted in this period

  double average() const;
};

// The series of a watch, in the order of its state and of attribution.
enum class WatchSeries { game, beacon, gateway, access, ir, intl };
constexpr size_t watchSeriesCount = 6;
const char* seriesWord(WatchSeries series);

// A series' figures over a stretch of buckets.
struct SeriesFigures {
  int64_t Sent = 0;
  int64_t Lost = 0;
  double Loss = 0;  // %
  double Avg = 0;   // ms, of the answered probes
  double Max = 0;
  int64_t Spikes = 0;
  int64_t Drops = 0;
  int64_t LongestOut = 0;  // ms, the longest single period of lost time
};
void writeJson(JsonOut& out, const SeriesFigures& figures);

// The figures of buckets [from, to] (clipped to what exists).
SeriesFigures figuresOf(const std::vector<WatchBucket>& buckets, size_t from, size_t to);

// A series failed during the stretch [from, to]: it lost two probes and at
// least 2 % of them, dropped, or its latency rose far above that of the
// minute before.
bool seriesFailing(const std::vector<WatchBucket>& buckets, size_t from, size_t to);

// What one series offers attribution.
struct SeriesView {
  const std::vector<WatchBucket>* buckets = nullptr;
  bool usable = false;  // it is probed and has answered (not silent, absent or without ICMP)
};

// Where the line broke during [from, to]: "own", "access", "provider",
// "international", "server" or "unknown", by the first rule that holds.
std::string attributeIncident(const std::array<SeriesView, watchSeriesCount>& series, size_t from, size_t to);

// The game series' buckets fed one by one, as each period completes. Each
// incident raises one alert as it begins; since one ends only after a clean
// minute, two alerts are always at least a minute apart.
class IncidentRules {
 public:
  // An incident of the game series; Last is its last unclean bucket.
  struct Span {
    size_t First = 0;
    size_t Last = 0;
    bool Open = true;
  };

  explicit IncidentRules(double playableMs) : limit_(playableMs) {}

  // Files bucket index (the next one in order) and says what changed: a
  // span that began, grew or ended at it. Gap buckets change nothing.
  void add(size_t index, const WatchBucket& bucket);
  const std::vector<Span>& spans() const { return spans_; }

 private:
  bool clean(const WatchBucket& bucket) const;
  // The first bucket of a stretch that makes an incident at index, if any.
  std::optional<size_t> trigger(size_t index, const WatchBucket& bucket);

  const double limit_;
  std::vector<Span> spans_;
  std::deque<std::pair<size_t, WatchBucket>> window_;  // the last 30 s with probes
  int64_t slowRun_ = 0;     // buckets in a row above the limit
  int64_t cleanRun_ = 0;    // clean buckets in a row since the last unclean one
  size_t lastUnclean_ = 0;
};
