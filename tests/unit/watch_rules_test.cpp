/*
 * Checks how a connection's probe history becomes incidents, who is blamed for them, and the
 * figures shown for a stretch. Timelines are written as strings, one letter per two-second bucket,
 * and timeline() turns them into the buckets that the rules read. Buckets go into IncidentRules
 * one at a time in index order, while attributeIncident, seriesFailing and figuresOf look back
 * over finished series by first and last index, both included.
 */
#include "lab/watch_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One bucket per letter, four probes each against a 100 ms limit:
// '.' clean at 30 ms, 'l' one probe lost, 'L' all lost (a drop),
// 's' slow at 150 ms, '_' a gap with no probe.
std::vector<WatchBucket> timeline(const std::string& letters) {
  // Sum and Max cover answered probes alone: 'l' has three answers of 30 ms, so Sum is 90, and 'L'
  // has none, so both are 0. A gap has N at 0, which sets it apart from a bucket whose probes were
  // all lost.
  std::vector<WatchBucket> buckets;
  for (const char letter : letters) {
    WatchBucket bucket;
    bucket.N = letter == '_' ? 0 : 4;
    bucket.Lost = letter == 'l' ? 1 : letter == 'L' ? 4 : 0;
    const double ms = letter == 's' ? 150 : 30;
    bucket.Sum = ms * static_cast<double>(bucket.N - bucket.Lost);
    bucket.Max = bucket.N > bucket.Lost ? ms : 0;
    if (letter == 'L') {
      bucket.Drops = 1;
      // The outage lasts the bucket's whole two seconds.
      bucket.OutMs = 2000;
    }
    buckets.push_back(bucket);
  }
  return buckets;
}

std::string repeat(char letter, size_t n) { return std::string(n, letter); }

// Thirty seconds are 15 buckets or 60 probes, so one loss is 1.7 % and two are 3.3 %, past the 2 %
// limit. An incident closes after 30 clean buckets, a full minute, and gaps do not count towards
// them: 10 + 19 around a gap leave it open. Last is the last bad bucket, not the one where the
// calm was complete.
TEST(WatchIncidents, StartAndEndOfTheGameSeries) {
  struct Case {
    const char* name;
    std::string letters;
    std::vector<IncidentRules::Span> spans;
  };
  const std::string calm = repeat('.', 30);
  const Case cases[] = {
      {"a clean line", repeat('.', 60), {}},
      {"one loss in 30 s is under 2 %", "l" + calm, {}},
      {"two losses in 30 s", "l....l" + calm, {{0, 5, false}}},
      {"losses 30 s apart never share the window", "l" + repeat('.', 14) + "l" + calm, {}},
      {"a drop", "..L" + calm, {{2, 2, false}}},
      {"8 s above the limit", "ssss" + calm, {}},
      {"10 s above the limit", ".sssss" + calm, {{1, 5, false}}},
      {"59 s of calm leave it open", "L" + repeat('.', 29), {{0, 0, true}}},
      {"trouble inside the minute extends it", "L" + repeat('.', 20) + "L" + calm, {{0, 21, false}}},
      {"the next incident comes a clean minute after the last",
       "L" + calm + "L" + calm,
       {{0, 0, false}, {31, 31, false}}},
      {"a gap is no outage", "..." + repeat('_', 20) + calm, {}},
      {"a gap is no calm either", "L" + repeat('.', 10) + repeat('_', 40) + repeat('.', 19), {{0, 0, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IncidentRules rules(100);
    const std::vector<WatchBucket> buckets = timeline(c.letters);
    for (size_t i = 0; i < buckets.size(); ++i) rules.add(i, buckets[i]);
    // Ends this test on a wrong count, before the spans are indexed.
    ASSERT_EQ(rules.spans().size(), c.spans.size());
    for (size_t i = 0; i < c.spans.size(); ++i) {
      EXPECT_EQ(rules.spans()[i].First, c.spans[i].First);
      EXPECT_EQ(rules.spans()[i].Last, c.spans[i].Last);
      EXPECT_EQ(rules.spans()[i].Open, c.spans[i].Open);
    }
  }
}

// The blame falls on the nearest failing hop: gateway, then access router, then the Iranian and
// the international reference. If the references are fine, it is the server. Where a silent series
// leaves more than one place possible, the answer is "unknown".
TEST(WatchIncidents, WhereTheLineBroke) {
  // Each series' timeline over the same 40 buckets; the incident is 30..34.
  // Empty: the series is not usable (silent, absent, no ICMP).
  const std::string calm = repeat('.', 30);
  const std::string broken = calm + "LLLLL" + repeat('.', 5);
  const std::string fine = repeat('.', 40);
  const std::string slow = calm + "sssss" + repeat('.', 5);
  struct Case {
    const char* name;
    std::array<std::string, watchSeriesCount> series;  // game, beacon, gateway, access, ir, intl
    const char* where;
  };
  const Case cases[] = {
      {"everything fails from the gateway on", {broken, broken, broken, broken, broken, broken}, "own"},
      {"the first public router fails", {broken, broken, fine, broken, broken, broken}, "access"},
      {"the Iranian reference fails", {broken, broken, fine, fine, broken, broken}, "provider"},
      {"only the international reference fails", {broken, broken, fine, fine, fine, broken}, "international"},
      {"only the game and its beacon", {broken, broken, fine, fine, fine, fine}, "server"},
      {"only the game, no beacon", {broken, "", fine, fine, fine, fine}, "server"},
      {"silent routers still let the references clear the line", {broken, "", "", "", fine, fine}, "server"},
      {"silent routers and a failing reference", {broken, "", "", "", broken, broken}, "unknown"},
      {"silent gateway, the provider's router fails", {broken, "", "", broken, broken, broken}, "access"},
      {"no ICMP: no routers, and references failing", {broken, "", "", "", fine, broken}, "unknown"},
      {"the references failed at the start", {broken, broken, fine, fine, "", ""}, "unknown"},
      {"international fails without an Iranian reference", {broken, "", fine, fine, "", broken}, "unknown"},
      {"a gateway whose latency soars", {slow, "", slow, fine, fine, fine}, "own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The views point into these vectors, so the array has to outlive them and must not change
    // once they are made.
    std::array<std::vector<WatchBucket>, watchSeriesCount> buckets;
    std::array<SeriesView, watchSeriesCount> views;
    for (size_t i = 0; i < watchSeriesCount; ++i) {
      buckets[i] = timeline(c.series[i]);
      views[i] = SeriesView{&buckets[i], !c.series[i].empty()};
    }
    EXPECT_EQ(attributeIncident(views, 30, 34), c.where);
  }
}

// In five buckets one loss of 20 probes is let pass, while two count as failing. Over 150 buckets
// the same two are 0.3 % of 600 probes, which is noise. Slowness is judged against the buckets
// before the stretch, so a series that begins with it cannot fail that way.
TEST(WatchIncidents, FailingSeries) {
  struct Case {
    const char* name;
    std::string letters;
    bool failing;
    size_t stretch = 5;  // the last buckets
  };
  const std::string calm = repeat('.', 30);
  const Case cases[] = {
      {"clean", calm + ".....", false},
      {"one loss is noise", calm + "..l..", false},
      {"two losses", calm + ".l.l.", true},
      {"a drop", calm + "..L..", true},
      {"latency far above the minute before", calm + "sssss", true},
      {"slow from the start has nothing to rise from", "sssss", false},
      {"a stretch in a gap", calm + "_____", false},
      {"two losses over ten minutes are noise", calm + "l" + repeat('.', 148) + "l", false, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<WatchBucket> buckets = timeline(c.letters);
    // The stretch must not be longer than the timeline, as the unsigned subtraction would wrap.
    // "sssss" is exactly five long and starts at 0.
    EXPECT_EQ(seriesFailing(buckets, buckets.size() - c.stretch, buckets.size() - 1), c.failing);
  }
}

// The end index 10 lies past the six buckets, so the figures stop at the last one. Buckets 2 to 5
// hold 16 probes with 1 + 4 lost, 31.25 % rounded to 31.3. The average is over answers: (90 + 120
// + 600) / 11 = 73.6.
TEST(WatchIncidents, FiguresOfAStretch) {
  const std::vector<WatchBucket> buckets = timeline("..lL.s");
  const SeriesFigures figures = figuresOf(buckets, 2, 10);
  EXPECT_EQ(figures.Sent, 16);
  EXPECT_EQ(figures.Lost, 5);
  EXPECT_EQ(figures.Loss, 31.3);
  EXPECT_EQ(figures.Avg, 73.6);  // 11 answers
  EXPECT_EQ(figures.Max, 150);
  EXPECT_EQ(figures.Drops, 1);
  EXPECT_EQ(figures.LongestOut, 2000);
}

}  // namespace
