#include "history/history_reader.h"
#include "history/history_routes.h"
#include "history/store/minute_book.h"
#include "history/store/utc_text.h"
#include "report/history_export.h"

#include <gtest/gtest.h>

namespace {

MonitorProbe attempt(int64_t atMs, std::string failure = "", double ms = 0, std::string key = "h:443") {
  return {std::move(key), "Host", "custom", atMs, std::move(failure), ms};
}

TEST(MinuteBook, OneRowPerTargetAndMinute) {
  MinuteBook book;
  const int64_t minute = 1'800'000'000 / 60 * 60;
  for (double ms : {10.0, 30.0, 20.0, 40.0}) book.add(attempt(minute * 1000 + 1000, "", ms));
  book.add(attempt(minute * 1000 + 5000, "timeout"));
  book.add(attempt(minute * 1000 + 6000, "refused"));
  book.add(attempt(minute * 1000 + 7000, "unreach"));
  book.add(attempt(minute * 1000 + 8000, "other"));
  book.add(attempt(minute * 1000 + 9000, "dns"));  // a lookup that found no address
  book.add(attempt(minute * 1000 + 1000, "", 5, "other:80"));
  book.add(attempt((minute + 60) * 1000, "", 50));  // the next minute

  const BookPage page = book.take(minute + 60);
  ASSERT_EQ(page.rows.size(), 2u);
  const MinuteRow& row = page.rows[0].key == "h:443" ? page.rows[0] : page.rows[1];
  EXPECT_EQ(row.minute, minute);
  EXPECT_EQ(row.sent, 9);
  EXPECT_EQ(row.received, 4);
  EXPECT_EQ(std::make_tuple(row.timeouts, row.refused, row.unreachable, row.other, row.dns),
            std::make_tuple(1, 1, 1, 1, 1));
  EXPECT_EQ(row.min, 10);
  EXPECT_EQ(row.max, 40);
  EXPECT_EQ(row.avg, 25);
  EXPECT_EQ(row.p95, 40);
  EXPECT_EQ(row.jitter, 16.7);  // (20 + 10 + 20) / 3
  // The minute in progress stays until it is asked for too.
  EXPECT_EQ(book.take(minute + 60).rows.size(), 0u);
  EXPECT_EQ(book.take(std::nullopt).rows.size(), 1u);
}

TEST(MinuteBook, MinuteWithoutAnswersHasNoFigures) {
  const MinuteRow row = minuteRow("h:1", 60, 3, {});
  EXPECT_EQ(row.received, 0);
  EXPECT_FALSE(row.avg || row.min || row.max || row.p95 || row.jitter);
  const MinuteRow one = minuteRow("h:1", 60, 1, {12.34});
  EXPECT_EQ(one.avg, 12.3);
  EXPECT_FALSE(one.jitter);  // needs two answers
}

// Three failed attempts in a row, of any kind, failed lookups too, open an
// outage at the first of them; the answer that follows ends it, unless it came
// so late that the monitor was stopped in between: then it ends at the last failure.
TEST(MinuteBook, Outages) {
  struct Case {
    const char* name;
    std::vector<std::pair<int64_t, const char*>> attempts;  // seconds, failure ("" answered)
    std::vector<OutageMark> expected;
  };
  const std::vector<Case> cases = {
      {"two failures are no outage", {{1, "timeout"}, {2, "timeout"}, {3, ""}}, {}},
      {"three open one", {{1, ""}, {2, "timeout"}, {3, "timeout"}, {4, "timeout"}},
       {{"h:443", "Host", "custom", 2, 4, true}}},
      {"an answer ends it", {{2, "timeout"}, {3, "timeout"}, {4, "timeout"}, {5, "timeout"}, {6, ""}},
       {{"h:443", "Host", "custom", 2, 6, false}}},
      {"a late answer ends it at the last failure", {{2, "timeout"}, {3, "timeout"}, {4, "timeout"}, {400, ""}},
       {{"h:443", "Host", "custom", 2, 4, false}}},
      {"two outages",
       {{1, "timeout"}, {2, "timeout"}, {3, "timeout"}, {4, ""}, {5, "timeout"}, {6, "timeout"}, {7, "timeout"}},
       {{"h:443", "Host", "custom", 1, 4, false}, {"h:443", "Host", "custom", 5, 7, true}}},
      {"three failed lookups open one", {{0, "dns"}, {5, "dns"}, {10, "dns"}},
       {{"h:443", "Host", "custom", 0, 10, true}}},
      {"two failed lookups are no outage", {{0, "dns"}, {5, "dns"}, {6, ""}}, {}},
      {"lookups and connections make one streak", {{0, "dns"}, {5, "dns"}, {6, "refused"}, {7, ""}},
       {{"h:443", "Host", "custom", 0, 7, false}}},
      {"every kind counts", {{1, "refused"}, {2, "unreach"}, {3, "other"}}, {{"h:443", "Host", "custom", 1, 3, true}}},
  };
  for (const Case& c : cases) {
    MinuteBook book;
    for (const auto& [seconds, failure] : c.attempts) book.add(attempt(seconds * 1000, failure, 10));
    const std::vector<OutageMark> marks = book.take(std::nullopt).outages;
    ASSERT_EQ(marks.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < marks.size(); ++i) {
      EXPECT_EQ(marks[i].started, c.expected[i].started) << c.name;
      EXPECT_EQ(marks[i].ended, c.expected[i].ended) << c.name;
      EXPECT_EQ(marks[i].open, c.expected[i].open) << c.name;
    }
  }
}

TEST(MinuteBook, AnOpenOutageIsReportedAgainOnlyWhenItChanges) {
  MinuteBook book;
  for (int64_t s : {1, 2, 3}) book.add(attempt(s * 1000, "timeout"));
  EXPECT_EQ(book.take(std::nullopt).outages.size(), 1u);
  EXPECT_EQ(book.take(std::nullopt).outages.size(), 0u);
  book.add(attempt(4000, "timeout"));
  const auto marks = book.take(std::nullopt).outages;
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].ended, 4);
}

TEST(HistoryRules, SeriesStepKeepsAtMost600Points) {
  struct Case {
    int64_t span, step;
  };
  for (const Case c : {Case{1, 60}, Case{3600, 60}, Case{36000, 60}, Case{36001, 120}, Case{86400, 180},
                       Case{7 * 86400, 1020}, Case{30 * 86400, 4320}}) {
    EXPECT_EQ(seriesStep({1000, 1000 + c.span}), c.step) << c.span;
    EXPECT_LE((c.span + c.step - 1) / c.step, 600) << c.span;
  }
}

TEST(HistoryRules, UtcTexts) {
  EXPECT_EQ(isoUtc(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(isoUtc(1'800'000'000), "2027-01-15T08:00:00Z");
  EXPECT_EQ(compactUtc(1'709'164'799), "20240228-235959");
  EXPECT_EQ(compactUtc(1'709'164'800 + 86400), "20240301-000000");  // after a leap day
}

TEST(HistoryRules, CsvFieldsAndLabels) {
  EXPECT_EQ(csvField("Frankfurt"), "Frankfurt");
  EXPECT_EQ(csvField("a,b"), "\"a,b\"");
  EXPECT_EQ(csvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(csvField("=1+1"), "\"'=1+1\"");
  EXPECT_EQ(csvField("-cmd"), "\"'-cmd\"");

  EXPECT_TRUE(acceptableLabel(""));
  EXPECT_TRUE(acceptableLabel("with VPN"));
  EXPECT_TRUE(acceptableLabel(std::string(100, 'x')));
  EXPECT_FALSE(acceptableLabel(std::string(101, 'x')));
  std::string persian;
  for (int i = 0; i < 100; ++i) persian += "\xd8\xa8";  // 100 characters, 200 bytes
  EXPECT_TRUE(acceptableLabel(persian));
  EXPECT_FALSE(acceptableLabel("two\nlines"));
  EXPECT_FALSE(acceptableLabel(std::string("nul\0x", 5)));
}

}  // namespace
