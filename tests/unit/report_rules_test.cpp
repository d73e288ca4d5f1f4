/*
 * Checks the rules that turn measurements into report text: calendar dates, the place of a fault,
 * the total time of outages and the headline of a run. Most tests are tables of inputs and
 * expected results. For findFault, minutesOf first expands short rows of failing hosts into one
 * record per group and minute, and the finding then gives both a place and figures per group.
 * Times are passed in as numbers or text, so the results do not depend on the current date.
 */
#include "report/calendar_text.h"
#include "report/fault_finding.h"
#include "report/run_headline.h"

#include <gtest/gtest.h>

namespace {

TEST(SolarDate, GregorianDaysInTheSolarHijriCalendar) {
  struct Case {
    int y, m, d;
    int sy, sm, sd;
  };
  // Months 1 to 6 have 31 days, 7 to 11 have 30, and the last has 29 or 30, so several rows sit on
  // these borders: 21 September 2024 is day 31 of month 6, and the next day opens month 7.
  const Case cases[] = {
      {2024, 3, 20, 1403, 1, 1},    // Nowruz
      {2025, 3, 20, 1403, 12, 30},  // the last day of a leap year
      {2025, 3, 21, 1404, 1, 1},
      {2027, 1, 2, 1405, 10, 12},
      {2024, 9, 22, 1403, 7, 1},  // the first 30-day month
      {2024, 9, 21, 1403, 6, 31},
      {1979, 2, 11, 1357, 11, 22},
      {2000, 2, 29, 1378, 12, 10},
  };
  for (const Case& c : cases) {
    const SolarDate date = solarDate(c.y, c.m, c.d);
    EXPECT_EQ(std::make_tuple(date.year, date.month, date.day), std::make_tuple(c.sy, c.sm, c.sd))
        << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST(CalendarText, PersianDatesAndDigitsEnglishUnchangedUtcWithoutLetters) {
  // Persian output puts the day before the month name and the time after a Persian comma; without
  // a time the comma goes too.
  EXPECT_EQ(calendarText("2027-01-02 14:19", true), "۱۲ دی ۱۴۰۵، ۱۴:۱۹");
  EXPECT_EQ(calendarText("2024-03-20 09:05:07", true), "۱ فروردین ۱۴۰۳، ۰۹:۰۵:۰۷");
  EXPECT_EQ(calendarText("2027-01-02", true), "۱۲ دی ۱۴۰۵");
  EXPECT_EQ(calendarText("2027-01-02 14:19", false), "2027-01-02 14:19");
  EXPECT_EQ(calendarText("", true), "");
  EXPECT_EQ(calendarText("2027-13-02 14:19", true), "۲۰۲۷-۱۳-۰۲ ۱۴:۱۹") << "not a date: digits only";
  EXPECT_EQ(utcText(1'800'000'000), "2027-01-15 08:00 UTC");
  // 12600 seconds are 3 h 30 min, which moves 08:00 to 11:30. The offset form carries no zone
  // name.
  EXPECT_EQ(offsetText(1'800'000'000, 12600), "2027-01-15 11:30");
  // A negative time must round down to the day before; rounding toward zero would leave it on 1
  // January 1970.
  EXPECT_EQ(offsetText(0, -3600), "1969-12-31 23:00");
}

// Minutes of the four groups, each with its hosts and how many of them failed.
struct Minute {
  int ir, intl, game, custom;  // failing hosts of 2, 2, 2 and 1; -1: no such group
  // When set, the lost probes of that minute count as failed name lookups.
  bool dns;
};

std::vector<GroupMinute> minutesOf(const std::vector<Minute>& list) {
  std::vector<GroupMinute> out;
  int64_t t = 0;
  for (const Minute& m : list) {
    t += 60;
    // The groups go in by alphabet, while the finding lists ir, intl, game, so that order comes
    // from findFault and not from its input.
    const std::pair<const char*, int> groups[] = {{"custom", m.custom}, {"game", m.game}, {"intl", m.intl}, {"ir", m.ir}};
    for (const auto& [name, failing] : groups) {
      if (failing < 0) continue;
      const int hosts = std::string(name) == "custom" ? 1 : 2;
      GroupMinute g;
      g.t = t;
      // Minutes alternate between two hours: the first falls in hour 21, the second in hour 20.
      g.hour = 20 + static_cast<int>(t / 60 % 2);
      g.group = name;
      g.hosts = hosts;
      g.failing = failing;
      g.failingName = failing > 0 ? std::string(name) + " host" : "";
      g.sent = hosts * 6;
      // A failing host loses all six of its probes, so one of two hosts down leaves 6 of 12
      // answered.
      g.received = (hosts - failing) * 6;
      g.dns = m.dns ? failing * 6 : 0;
      // With nothing received there is no average; a 0 would look like a very fast answer.
      g.avgMs = g.received > 0 ? std::optional<double>(std::string(name) == "ir" ? 20 : 90) : std::nullopt;
      out.push_back(g);
    }
  }
  return out;
}

TEST(FindFault, WhatTheGroupsShowOverTheSameMinutes) {
  using F = FaultPlace;
  struct Case {
    const char* name;
    std::vector<Minute> minutes;
    F place;
    std::string host;
  };
  const Minute fine{0, 0, 0, 0, false};
  // Minutes without failures do not outvote the others: one bad minute beside a fine one still
  // names a place. One failing host of two is enough to mark the game group. Where only intl and
  // game exist and both fail, nothing is left to show that the connection itself works, so the
  // place is own instead of international.
  const Case cases[] = {
      {"all fine", {fine, fine}, F::none, ""},
      {"every group together", {fine, {2, 2, 2, 1, false}, {1, 2, 1, 1, false}}, F::own, ""},
      {"international with the game servers", {{0, 2, 2, 0, false}, fine}, F::international, ""},
      {"international alone", {{0, 2, 0, 0, false}, {0, 2, 0, -1, false}}, F::international, ""},
      {"game servers only", {{0, 0, 2, 0, false}, {0, 0, 1, 0, false}}, F::game, ""},
      {"one host", {{0, 0, 0, 1, false}, {0, 0, 0, 1, false}}, F::oneHost, "custom host"},
      {"name lookups", {{2, 2, 2, 1, true}}, F::dns, ""},
      {"Iranian hosts only", {{2, 0, 0, 0, false}}, F::mixed, ""},
      {"the commonest pattern wins",
       {{2, 2, 2, 1, false}, {0, 2, 2, 0, false}, {0, 2, 0, 0, false}, fine},
       F::international,
       ""},
      {"international without Iranian hosts to compare", {{-1, 2, 2, -1, false}}, F::own, ""},
  };
  for (const Case& c : cases) {
    const Finding finding = findFault(minutesOf(c.minutes));
    EXPECT_EQ(finding.place, c.place) << c.name;
    // The host is named only in the oneHost row; the others expect it empty.
    EXPECT_EQ(finding.host, c.host) << c.name;
  }
}

TEST(FindFault, FiguresPerGroupInThePeriodAndInTheWorstHour) {
  // Hour 20 holds the even minutes, hour 21 the odd ones; the second minute
  // (hour 20) loses all international answers.
  const Finding finding = findFault(minutesOf({{0, 0, 0, -1, false}, {0, 2, 0, -1, false}, {0, 0, 0, -1, false}}));
  EXPECT_EQ(finding.worstHour, 20);
  // The custom group was left out with -1, so three groups remain.
  ASSERT_EQ(finding.period.size(), 3u);
  EXPECT_EQ(finding.period[0].group, "ir");
  EXPECT_EQ(finding.period[1].group, "intl");
  EXPECT_EQ(finding.period[2].group, "game");
  // Two hosts send 12 probes a minute, so 12 of 36 are lost over the three minutes.
  EXPECT_NEAR(*finding.period[1].lossPercent(), 100.0 / 3, 1e-9);
  ASSERT_EQ(finding.worst.size(), 3u);
  // Hour 20 holds only the second minute, so its loss is total and not thinned out by the good
  // ones.
  EXPECT_DOUBLE_EQ(*finding.worst[1].lossPercent(), 100);
  EXPECT_FALSE(finding.worst[1].avgMs) << "nothing answered in that hour";
  EXPECT_DOUBLE_EQ(*finding.period[0].avgMs, 20);
  // Without minutes there is no worst hour, and -1 cannot be mistaken for midnight.
  EXPECT_EQ(findFault({}).worstHour, -1);
}

TEST(OutageTotal, OverlapsMergedAndClippedToThePeriod) {
  const auto outage = [](int64_t start, int64_t end) {
    ReportOutage o;
    o.start = start;
    o.end = end;
    return o;
  };
  struct Case {
    std::vector<ReportOutage> outages;
    int count;
    int64_t seconds;
  };
  // Rows two to four: 100 to 260 joined plus 10 s gives 170; 50 s and 100 s remain after clipping,
  // 150 in all; the last pair lies one inside the other and counts once. That pair is also out of
  // order, so the input need not be sorted by start.
  const Case cases[] = {
      {{}, 0, 0},
      {{outage(100, 200), outage(150, 260), outage(400, 410)}, 2, 170},
      {{outage(50, 150), outage(900, 1200)}, 2, 150},  // both clipped to 100..1000
      {{outage(120, 130), outage(100, 300)}, 1, 200},
  };
  for (const Case& c : cases) {
    const OutageTotal total = outageTotal(c.outages, 100, 1000);
    EXPECT_EQ(std::make_pair(total.count, total.seconds), std::make_pair(c.count, c.seconds));
  }
}

TEST(RunHeadline, WordsInTheReadersLanguage) {
  struct Case {
    const char* kind;
    const char* summary;
    const char* state;
    bool persian;
    const char* line;
  };
  // The server with an empty verdict adds nothing to the line, which names two regions ready and
  // one unstable.
  const char* pre = R"({"servers":[{"verdict":"ready"},{"verdict":"udp_unstable"},{"verdict":"ready"},{"verdict":""}]})";
  // Hop 3 is the destination, so two routers are on the way, and hop 2 with no answers is the
  // silent one. The 29 of 30 matches the final record.
  const char* route =
      R"({"name":"Frankfurt","reached":true,"hops":[{"ttl":1,"recv":30,"dest":false},{"ttl":2,"recv":0,"dest":false},)"
      R"({"ttl":3,"recv":29,"dest":true}],"final":{"sent":30,"recv":29}})";
  const Case cases[] = {
      {"precheck", "ready 2 · udp_unstable 1", pre, false, "2 regions ready, 1 region UDP unstable"},
      {"precheck", "ready 2 · udp_unstable 1", pre, true, "۲ منطقه آماده، ۱ منطقه UDP ناپایدار"},
      {"route", "Frankfurt: 3 hops to 1.2.3.4, reached", route, false,
       "Frankfurt: the server answered 29 of 30; 2 routers on the way, 1 silent"},
      {"route", "", route, true, "Frankfurt: سرور به ۲۹ از ۳۰ کاوش پاسخ داد؛ ۲ مسیریاب در راه، ۱ بی‌پاسخ"},
      {"game", "Frankfurt 42.5 ms bad", "{}", false, "Frankfurt 42.5 ms poor"},
      {"game", "Frankfurt 42.5 ms excellent", "{}", true, "Frankfurt ۴۲٫۵ ms عالی"},
      {"stability", "nothing measured", "{}", true, "چیزی سنجیده نشد"},
      {"watch", "eu: 3 incidents: 2 own, 1 international", "{}", false,
       "eu: 3 incidents: 2 own connection, 1 international link"},
      {"route", "Paris: error: no route", R"({"error":"no route"})", false, "Paris: error: no route"},
      {"route", "Paris: 7 hops to 1.2.3.4, not reached", "{}", true, "Paris: ۷ گام تا 1.2.3.4، نرسید"},
      {"precheck", "no verdict", "not json", false, "no verdict"},
  };
  for (const Case& c : cases) {
    ReportRun run;
    run.kind = c.kind;
    run.summary = c.summary;
    run.state = c.state;
    EXPECT_EQ(runHeadline(run, c.persian), c.line) << c.kind << " " << c.summary;
  }
}

}  // namespace
