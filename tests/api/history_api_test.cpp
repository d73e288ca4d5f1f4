// The history file written by its writer and read back: through the store's
// own classes with a clock the test moves, and over HTTP from the whole program.
#include "history/history.h"
#include "history/store/history_schema.h"
#include "report/calendar_text.h"
#include "report/evidence_report.h"
#include "report/history_export.h"
#include "report/report_query.h"
#include "support/environment.h"
#include "support/temp_folder.h"
#include "support/test_app.h"
#include "version.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

// The integer division drops the 28,800 s past midnight, so 1,800,000,000 becomes 1,799,971,200,
// which is 2027-01-15 00:00 UTC. Minute, hour and chart edges in the tests are plain offsets from
// it and the expected dates are written out in full, so another value would break both.
constexpr int64_t day0 = 1'800'000'000 / 86400 * 86400;  // a UTC midnight

// Runs a real History on a temporary folder, with its clock and its place under the test's
// control. Time stands still until a test assigns the clock. Two of these opened one after the
// other on the same folder act as a restart of the program on the same file.
struct Store {
  // The clock counts milliseconds while records and ranges count seconds, hence the day0 * 1000
  // here and wherever a test moves the clock.
  explicit Store(const TempFolder& folder, int64_t startMs = day0 * 1000, int64_t maxBytes = int64_t{256} << 20)
      : clock(startMs) {
    HistoryOptions options;
    options.file = folder.path() / "history.db";
    options.maxBytes = maxBytes;
    // The lambda keeps this Store's address, so a Store has to stay where it was built; the atomic
    // member already rules out copying or moving one.
    options.unixMillis = [this] { return clock.load(); };
    options.place = [] { return Place{"203.0.113.7", "192.168.1.20"}; };
    history = std::make_unique<History>(std::move(options));
    // The file is opened on the writer's thread. Waiting for it here means that status() and
    // reader() already show the outcome of opening when the constructor returns.
    history->writer()->sync();
  }
  json status() { return json::parse(history->status().text()); }
  json read(const JsonOut& out) { return json::parse(out.text()); }
  // For tests in which history must be on. Those that expect it off ask the History for its reader
  // directly and compare it with nullptr.
  HistoryReader& reader() {
    HistoryReader* reader = history->reader();
    EXPECT_NE(reader, nullptr);
    return *reader;
  }

  // Declared before the history so that it is destroyed after it: the History still writes what it
  // holds while it is being destroyed and may ask for the time then.
  std::atomic<int64_t> clock;
  std::unique_ptr<History> history;
};

RunRecord sampleRun(const std::string& kind, const std::string& game, int64_t ended) {
  // The run lasts 20 s, so one that ended at day0 + 100 started at day0 + 80. The game's id goes
  // into the state's JSON unescaped and must therefore hold no quote or backslash.
  return {kind, game, ended - 20, ended, false, "Frankfurt 42 ms A", R"({"game":")" + game + R"(","servers":null})"};
}

// Each step follows the same order: hand in probes with times of their own, move the clock past
// their last minute, sync the writer, then read. What the reader returns comes from the stored
// minutes and outages, not from the probes themselves.
TEST(HistoryStore, MinutesSeriesHoursAndOutages) {
  TempFolder folder;
  Store store(folder);
  // Ten minutes of one attempt every 10 s to a target; in the 4th minute it
  // fails five times in a row.
  for (int64_t s = 0; s < 600; s += 10) {
    // True for the five attempts at 180, 190, 200, 210 and 220 s. The one at 230 s answers again,
    // which is what ends the outage.
    const bool failing = s >= 180 && s < 230;
    // The latency repeats every minute as 20, 21, 22, 23, 24 and 25 ms, which gives the average of
    // 22.5, the p95 of 25 and the jitter of 1 expected below.
    store.history->monitorProbe({"1.1.1.1:443", "Cloudflare", "dns", (day0 + s) * 1000, failing ? "timeout" : "",
                                 20.0 + static_cast<double>(s % 60) / 10});
    store.history->monitorProbe({"[2001:db8::1]:53", "v6", "custom", (day0 + s) * 1000, "", 5});
  }
  // Three seconds past the end of the tenth minute, so that by the store's clock this minute is
  // over when the writer takes its turn.
  store.clock = (day0 + 600 + 3) * 1000;
  store.history->writer()->sync();

  HistoryReader& reader = store.reader();
  const json targets = store.read(reader.targets({day0, day0 + 3600}));
  ASSERT_EQ(targets.size(), 2u);
  // The group decides the order here: custom comes before dns, although key and name would both
  // put Cloudflare first. The last time is the start of the last minute, 540 s, not the last
  // attempt at 590 s.
  EXPECT_EQ(targets[0], json({{"target", "[2001:db8::1]:53"},
                              {"name", "v6"},
                              {"group", "custom"},
                              {"first", day0},
                              {"last", day0 + 540},
                              {"answered", day0 + 540}}));
  // A target is listed only for a range that holds minutes of it; having been probed an hour
  // earlier is not enough.
  EXPECT_EQ(store.read(reader.targets({day0 + 3600, day0 + 7200})).size(), 0u);

  const json series = store.read(reader.series("1.1.1.1:443", {day0, day0 + 600}));
  EXPECT_EQ(series["step"], 60);
  ASSERT_EQ(series["points"].size(), 10u);
  EXPECT_EQ(series["points"][0], json::parse(R"({"time":)" + std::to_string(day0) +
                                               R"(,"sent":6,"received":6,"avg":22.5,"p95":25,"min":20,"max":25,"jitter":1})"));
  EXPECT_EQ(series["points"][3]["received"], 1);  // 3:00 to 3:50 failed
  // A day's range merges six minutes a point: counts add up.
  const json merged = store.read(reader.series("1.1.1.1:443", {day0, day0 + 86400}));
  // At 180 s a point the ten minutes fall into stretches of 3, 3, 3 and 1, hence four points. The
  // second holds minutes 3 to 5: 18 attempts, of which the five failures leave 13 answered.
  EXPECT_EQ(merged["step"], 180);
  ASSERT_EQ(merged["points"].size(), 4u);
  EXPECT_EQ(merged["points"][1]["sent"], 18);
  EXPECT_EQ(merged["points"][1]["received"], 13);

  const json hours = store.read(reader.hours("1.1.1.1:443", {day0, day0 + 86400}));
  // A day always gives 24 rows, those without data holding 0 minutes. The loop finds the filled
  // hour by its minutes rather than by its position, so it does not matter which row the data
  // lands in.
  ASSERT_EQ(hours["hours"].size(), 24u);
  int64_t minutes = 0;
  for (const json& hour : hours["hours"]) {
    minutes += hour["minutes"].get<int64_t>();
    if (hour["minutes"] == 10) {
      // Nine minutes average 22.5 ms. The fourth has a single answer, at 230 s, of 25 ms, and the
      // median of the ten averages stays at 22.5.
      EXPECT_EQ(hour["median"], 22.5);
      EXPECT_EQ(hour["loss"], 8.3);  // 5 of 60
    }
  }
  EXPECT_EQ(minutes, 10);

  // Minute averages 10, 40, 20, 30 (even count) and the 3 of them: median
  // and nearest-rank p95 of the averages, not of the attempts.
  const double averages[] = {10, 40, 20, 30};
  for (int minute = 0; minute < 4; ++minute) {
    // With a single attempt in a minute the minute's average is that attempt's latency, so the
    // averages can be chosen freely.
    store.history->monitorProbe({"h:1", "H", "g", (day0 + 7200 + minute * 60) * 1000, "", averages[minute]});
  }
  store.clock = (day0 + 7200 + 300) * 1000;
  store.history->writer()->sync();
  // Returns the first hour that holds data, or a null value if there is none. The range decides
  // which of the minutes count, so the same hour can be asked for with four of them or with three.
  const auto hourOf = [&](const TimeRange& range) {
    const json hours = store.read(reader.hours("h:1", range));
    for (const json& hour : hours["hours"]) {
      if (hour["minutes"] != 0) return hour;
    }
    return json();
  };
  // The end of a range is not part of it, so this one takes the minutes at 7200, 7260, 7320 and
  // 7380. Sorted they are 10, 20, 30, 40: the median lies between 20 and 30, and the nearest rank
  // for p95 is the fourth of four, 40.
  const json four = hourOf({day0 + 7200, day0 + 7440});
  EXPECT_EQ(four["median"], 25);
  EXPECT_EQ(four["p95"], 40);
  EXPECT_EQ(four["loss"], 0);
  // One minute less leaves 10, 40 and 20, sorted 10, 20, 40. The median is now the middle value
  // itself and the p95 is the third of three.
  const json three = hourOf({day0 + 7200, day0 + 7380});
  EXPECT_EQ(three["median"], 20);
  EXPECT_EQ(three["p95"], 40);

  const json events = store.read(reader.events({day0, day0 + 3600}, ""));
  ASSERT_EQ(events.size(), 1u);
  // An outage runs from its first failed attempt, at 180 s, to the first answer after it, at 230
  // s, not to the last failure at 220 s. It carries the two addresses that the place callback
  // gave.
  EXPECT_EQ(events[0], json::parse(R"({"target":"1.1.1.1:443","name":"Cloudflare","group":"dns","start":)" +
                                   std::to_string(day0 + 180) + R"(,"end":)" + std::to_string(day0 + 230) +
                                   R"(,"ip":"203.0.113.7","local":"192.168.1.20"})"));
  EXPECT_EQ(store.read(reader.events({day0, day0 + 3600}, "[2001:db8::1]:53")).size(), 0u);

  // A target that never answers has minutes but no answered one.
  for (int64_t s = 0; s < 120; s += 10) {
    store.history->monitorProbe({"192.0.2.9:80", "Dead", "custom", (day0 + 10800 + s) * 1000, "timeout", 0});
  }
  store.clock = (day0 + 10800 + 180) * 1000;
  store.history->writer()->sync();
  const json dead = store.read(reader.targets({day0 + 10800, day0 + 14400}));
  ASSERT_EQ(dead.size(), 1u);
  EXPECT_EQ(dead[0]["first"], day0 + 10800);
  // The twelve attempts fill two minutes, and the time given is the start of the second one. An
  // answered time of 0 stands for no answer at all.
  EXPECT_EQ(dead[0]["last"], day0 + 10860);
  EXPECT_EQ(dead[0]["answered"], 0);
}

TEST(HistoryStore, RunsLabelsRemovalAndClear) {
  TempFolder folder;
  Store store(folder);
  // The writer's calls are carried out on its own thread, in the order given, and the reader sees
  // their effect for certain only after a sync. Each batch of writes in this test therefore ends
  // with one before anything is read.
  HistoryWriter& writer = *store.history->writer();
  writer.run(sampleRun("game", "cs2", day0 + 100));
  writer.run(sampleRun("precheck", "cs2", day0 + 200));
  writer.run(sampleRun("game", "dota2", day0 + 300));
  writer.sync();
  HistoryReader& reader = store.reader();

  // An empty game or kind sets no filter, and the last argument limits how many runs come back.
  // Ids follow the order of writing, so the first run written is id 1 and stands last in this
  // list.
  const json all = store.read(reader.runs("", "", 100));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]["game"], "dota2");  // newest first
  EXPECT_EQ(all[2], json::parse(R"({"id":1,"kind":"game","game":"cs2","started":)" + std::to_string(day0 + 80) +
                                R"(,"ended":)" + std::to_string(day0 + 100) +
                                R"(,"label":"","summary":"Frankfurt 42 ms A","ip":"203.0.113.7","local":"192.168.1.20"})"));
  EXPECT_EQ(store.read(reader.runs("cs2", "", 100)).size(), 2u);
  EXPECT_EQ(store.read(reader.runs("cs2", "game", 100)).size(), 1u);
  EXPECT_EQ(store.read(reader.runs("", "", 1)).size(), 1u);
  // Looking up one run gives a result that may be empty: it is dereferenced here for a known id
  // and tested for being empty for id 99. Unlike the list, it carries the run's whole state.
  EXPECT_EQ(store.read(*reader.run(2))["state"], json::parse(R"({"game":"cs2","servers":null})"));
  EXPECT_FALSE(reader.run(99));

  // A label is text, whatever it holds.
  const std::string label = "Robert'); DROP TABLE runs;-- \xd8\xa8\xd8\xa7 VPN";
  // The label must come back byte for byte, quote, SQL words and Arabic letters included. The runs
  // listed two checks later also show that its text was never executed.
  writer.label(1, label);
  writer.remove(3);
  writer.sync();
  EXPECT_EQ(store.read(*reader.run(1))["label"], label);
  EXPECT_FALSE(reader.hasRun(3));
  EXPECT_EQ(store.read(reader.runs("", "", 100)).size(), 2u);

  writer.clear();
  writer.sync();
  EXPECT_EQ(store.read(reader.runs("", "", 100)).size(), 0u);
  // Clearing empties the history but does not turn it off.
  EXPECT_TRUE(store.status()["on"]);
}

// A watch is written every minute: each record replaces the last one of the
// same run, which keeps its id and label; another run is a row of its own.
TEST(HistoryStore, AProgressiveRunIsRewrittenInPlace) {
  TempFolder folder;
  Store store(folder);
  HistoryWriter& writer = *store.history->writer();
  const auto watch = [](int64_t ended, const std::string& summary, const std::string& game = "cs2") {
    // Every record starts at day0 and only its end moves on. The true at the end marks the run as
    // one that is still being rewritten; sampleRun leaves that field out and so gets a row for
    // each call.
    RunRecord record{"watch", game, day0, ended, false, summary, R"({"running":true})", true};
    return record;
  };
  writer.run(watch(day0 + 60, "vie: no incident"));
  // A run of another kind written in between, so that the next watch record has to find its own
  // row and cannot simply overwrite the newest one.
  writer.run(sampleRun("game", "cs2", day0 + 30));
  writer.sync();
  // The sync before this makes sure that row 1 exists when the label arrives. The rewrite that
  // follows must replace the end and the summary but not this label.
  writer.label(1, "evening");
  writer.run(watch(day0 + 120, "vie: 1 incident: 1 own"));
  writer.run(watch(day0 + 120, "fra: no incident", "dota2"));
  writer.sync();

  HistoryReader& reader = store.reader();
  const json watches = store.read(reader.runs("cs2", "watch", 100));
  ASSERT_EQ(watches.size(), 1u);
  EXPECT_EQ(watches[0]["id"], 1);
  EXPECT_EQ(watches[0]["label"], "evening");
  EXPECT_EQ(watches[0]["ended"], day0 + 120);
  EXPECT_EQ(watches[0]["summary"], "vie: 1 incident: 1 own");
  // The cs2 watch, the game run and the dota2 watch. The second cs2 record added no row.
  EXPECT_EQ(store.read(reader.runs("", "", 100)).size(), 3u);
}

TEST(HistoryStore, AFileOfTheFirstSchemaIsBroughtUpToDate) {
  TempFolder folder;
  {
    DbError error;
    auto db = Database::open(folder.path() / "history.db", true, 1000, error);
    ASSERT_TRUE(db) << error.text;
    // Brings the new file only as far as the first schema step. Both migrate and exec return
    // something that is true on failure, hence ASSERT_FALSE for success. The block then closes the
    // database before the Store opens the same file.
    ASSERT_FALSE(migrate(*db, 1));
    ASSERT_FALSE(db->exec("INSERT INTO targets VALUES(1, 'h:1', 'H', 'g');"
                          "INSERT INTO minutes VALUES(1, " + std::to_string(day0 - 60) + ", 1, 1, 5, 5, 5, 5, NULL, 0, 0, 0, 0, NULL)"));
  }
  Store store(folder);
  EXPECT_TRUE(store.status()["on"]);
  store.history->writer()->run(sampleRun("route", "cs2", day0));
  store.history->writer()->sync();
  EXPECT_EQ(store.read(store.reader().runs("", "", 10)).size(), 1u);
  // The stored minute starts at day0 - 60, so this range, which ends at day0, still includes it.
  // Finding it shows that bringing the file up to date kept the old rows.
  EXPECT_EQ(store.read(store.reader().series("h:1", {day0 - 3600, day0}))["points"].size(), 1u);
  DbError error;
  auto db = Database::open(folder.path() / "history.db", false, 1000, error);
  // The version stored in the file counts the steps applied to it, so a file that is up to date
  // holds the number of steps there are. A new step needs no change here.
  EXPECT_EQ(db->scalar("PRAGMA user_version"), static_cast<int64_t>(schemaSteps().size()));
}

// A file of the schema before failed lookups were kept: its minutes, outages
// and runs stay, its minutes read 0 failed lookups, and a lookup that fails
// in a minute stored before adds to it.
TEST(HistoryStore, AFileWithoutLookupFailuresKeepsItsDataAndGainsThem) {
  TempFolder folder;
  const std::string minute = std::to_string(day0 - 60);
  {
    DbError error;
    auto db = Database::open(folder.path() / "history.db", true, 1000, error);
    ASSERT_TRUE(db) << error.text;
    ASSERT_FALSE(migrate(*db, 2));
    // The minute row holds 4 attempts, 1 answer of 5 ms and 3 timeouts. In this schema it has no
    // place for failed lookups, which must read as 0 afterwards.
    ASSERT_FALSE(db->exec("INSERT INTO targets VALUES(1, 'h:1', 'H', 'g');"
                          "INSERT INTO minutes VALUES(1, " + minute + ", 4, 1, 5, 5, 5, 5, NULL, 3, 0, 0, 0, NULL);"
                          "INSERT INTO outages VALUES(1, 1, " + minute + ", " + std::to_string(day0 - 20) +
                          ", 0, NULL);"
                          "INSERT INTO runs VALUES(1, 'game', 'cs2', " + minute + ", " + minute +
                          ", 0, 'before', 'A', '{}', NULL)"));
  }
  // The clock starts inside the stored minute, which spans day0 - 60 to day0, so that the lookup
  // failing at day0 - 30 belongs to a minute that is already in the file.
  Store store(folder, (day0 - 30) * 1000);
  EXPECT_TRUE(store.status()["on"]);
  // Reads the file through the JSON export, which opens it by its path. The export hands over its
  // text in pieces, and the callback returns true to ask for more, so the text can only be parsed
  // once the export has returned.
  const auto exported = [&] {
    std::string text;
    exportJson(folder.path() / "history.db", {day0 - 3600, day0}, [&](const std::string& piece) {
      text += piece;
      return true;
    });
    return json::parse(text);
  };
  const json before = exported();
  ASSERT_EQ(before["minutes"].size(), 1u);
  EXPECT_EQ(before["minutes"][0]["sent"], 4);
  EXPECT_EQ(before["minutes"][0]["timeouts"], 3);
  EXPECT_EQ(before["minutes"][0]["dns"], 0);
  EXPECT_EQ(before["outages"].size(), 1u);
  ASSERT_EQ(before["runs"].size(), 1u);
  EXPECT_EQ(before["runs"][0]["label"], "before");

  store.history->monitorProbe({"h:1", "H", "g", (day0 - 30) * 1000, "dns", 0});
  store.clock = (day0 + 3) * 1000;
  store.history->writer()->sync();
  const json after = exported();
  ASSERT_EQ(after["minutes"].size(), 1u);
  // The new failure is added to the stored counts: 4 + 1 attempts, still 1 answer. The average
  // stays at 5 ms because a failed lookup has no latency to count.
  EXPECT_EQ(after["minutes"][0]["sent"], 5);
  EXPECT_EQ(after["minutes"][0]["received"], 1);
  EXPECT_EQ(after["minutes"][0]["dns"], 1);
  EXPECT_EQ(after["minutes"][0]["avg"], 5);
  DbError error;
  auto db = Database::open(folder.path() / "history.db", false, 1000, error);
  EXPECT_EQ(db->scalar("PRAGMA user_version"), static_cast<int64_t>(schemaSteps().size()));
}

TEST(HistoryStore, AFileOfALaterProgramIsLeftAlone) {
  TempFolder folder;
  {
    DbError error;
    auto db = Database::open(folder.path() / "history.db", true, 1000, error);
    // Version 99 lies beyond the steps this program knows, which is how a file from a later one is
    // recognised.
    ASSERT_FALSE(db->exec("CREATE TABLE future(x); PRAGMA user_version = 99"));
  }
  Store store(folder);
  // The size shows that nothing was added: 8192 bytes are two of SQLite's default pages of 4096,
  // one for the schema and one for the table. With history off there is also no reader.
  EXPECT_EQ(store.status(), json::parse(R"({"on":false,"error":"newer","bytes":8192,"since":0})"));
  EXPECT_EQ(store.history->reader(), nullptr);
}

TEST(HistoryStore, ACorruptFileIsMovedAsideAndAFreshOneStarted) {
  TempFolder folder;
  const std::string garbage(10000, 'x');
  folder.write("history.db", garbage);
  Store store(folder);
  const json status = store.status();
  EXPECT_TRUE(status["on"]);
  const std::string aside = status["aside"];
  // The name takes its time from the store's clock, which stands at day0, and not from the
  // machine's; otherwise the expected name could not be written down.
  EXPECT_EQ(aside, "history-corrupt-" + std::string("20270115-000000") + ".db") << "named by the UTC time";
  std::ifstream kept(folder.path() / aside, std::ios::binary);
  // The file set aside must hold the same bytes as before, so that whatever was in it is kept,
  // while the run written next goes into a new file under the usual name.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), garbage);
  store.history->writer()->run(sampleRun("game", "cs2", day0));
  store.history->writer()->sync();
  EXPECT_EQ(store.read(store.reader().runs("", "", 10)).size(), 1u);
}

TEST(HistoryStore, OldRecordsGoAfter90DaysAndTheOldestFirstWhenTheFileIsTooLarge) {
  TempFolder folder;
  {
    Store store(folder);
    // 100 days of one run a day, each with a 20 KB state.
    for (int64_t d = 0; d < 100; ++d) {
      // The store's clock stays at day0 while these runs are written, so none of them is old by
      // its reckoning and all 100 are kept until the file is opened with a later clock.
      RunRecord run = sampleRun("game", "cs2", day0 + d * 86400);
      run.state = R"({"pad":")" + std::string(20000, 'p') + R"("})";
      store.history->writer()->run(run);
    }
    store.history->writer()->sync();
    EXPECT_EQ(store.read(store.reader().runs("", "", 1000)).size(), 100u);
  }
  {
    // Opened again on day 100: the runs of days 0 to 9 are past 90 days.
    Store store(folder, (day0 + 100 * 86400) * 1000);
    const json runs = store.read(store.reader().runs("", "", 1000));
    // With the clock at day 100 the limit falls on day 10. The run that ended exactly 90 days
    // before is kept, so days 10 to 99 remain, which makes 90 runs.
    ASSERT_EQ(runs.size(), 90u);
    EXPECT_EQ(runs.back()["ended"], day0 + 10 * 86400);
  }
  {
    // With room for about half of them, the newest stay.
    Store store(folder, (day0 + 100 * 86400) * 1000, 1 << 20);
    // Ninety runs of about 20 KB take some 1.8 MB, more than the 1 MiB allowed here, which has
    // room for about 52. The checks leave a margin on both sides, since the file holds more than
    // the states alone.
    const json runs = store.read(store.reader().runs("", "", 1000));
    EXPECT_LT(runs.size(), 60u);
    EXPECT_GT(runs.size(), 20u);
    EXPECT_EQ(runs.front()["ended"], day0 + 99 * 86400);
    EXPECT_LT(fs::file_size(folder.path() / "history.db"), 3u << 20);
  }
}

// Over HTTP, from the whole program: a demo pre-check comes in as it ends.
// The machine's local time as the report writes it.
std::string localText(int64_t unixSeconds) {
  // Uses the machine's own zone, whatever it is, so the test that calls this needs no fixed zone.
  // The text has 19 characters, well within the 32 bytes.
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", std::localtime(&t));
  return text;
}

// Takes the data the whole way: probes and runs into the store, readReport to gather them into a
// ReportData, and evidenceReport to turn that into a page. The host's name and the run's label
// carry markup, so text from outside passes through each of these steps.
TEST(EvidenceReport, OutagesRunsAndCourseInBothLanguagesWithOutsideTextAsText) {
  TempFolder folder;
  Store store(folder);
  for (int64_t s = 0; s < 600; s += 10) {
    const bool failing = s >= 180 && s < 230;
    store.history->monitorProbe({"1.1.1.1:443", "Cloudflare <img src=x>", "dns", (day0 + s) * 1000,
                                 failing ? "timeout" : "", 20});
  }
  RunRecord run = sampleRun("stability", "cs2", day0 + 400);
  store.history->runEnded(run);
  store.history->runEnded(sampleRun("watch", "cs2", day0 + 500));
  store.clock = (day0 + 600 + 3) * 1000;
  store.history->writer()->sync();
  store.history->writer()->label(1, "<script>alert(1)</script> with VPN");
  // The run had to be stored before it could be labelled, and the label has to be stored before
  // the report is read, hence one sync on either side of it.
  store.history->writer()->sync();

  const ReportData data = readReport(store.reader(), {day0, day0 + 3600});
  ASSERT_EQ(data.targets.size(), 1u);
  EXPECT_EQ(data.targets[0].sent, 60);
  EXPECT_EQ(data.targets[0].received, 55);
  EXPECT_EQ(data.targets[0].outages, 1);
  ASSERT_EQ(data.outages.size(), 1u);
  ASSERT_EQ(data.runs.size(), 2u);

  const ReportPlace place{"203.0.113.7", "192.168.1.20", "Linux", "LinkWeft"};
  const std::string en = evidenceReport(data, place, "en", day0 + 3600);
  EXPECT_NE(en.find("<html lang=\"en\" dir=\"ltr\">"), std::string::npos);
  EXPECT_NE(en.find(localText(day0 + 180)), std::string::npos) << "the outage's start";
  EXPECT_NE(en.find(localText(day0 + 230)), std::string::npos) << "the outage's end";
  EXPECT_NE(en.find("50 s"), std::string::npos) << "its duration";
  EXPECT_NE(en.find(">8.3%<"), std::string::npos) << "5 of 60 lost";
  EXPECT_NE(en.find("203.0.113.7"), std::string::npos);
  EXPECT_NE(en.find("Stability test"), std::string::npos);
  EXPECT_NE(en.find("Match watch"), std::string::npos);
  EXPECT_NE(en.find("&lt;script&gt;alert(1)&lt;/script&gt; with VPN"), std::string::npos);
  EXPECT_NE(en.find("Cloudflare &lt;img src=x&gt;"), std::string::npos);
  EXPECT_NE(en.find("<svg"), std::string::npos);
  EXPECT_NE(en.find("fill=\"#f6c9c9\""), std::string::npos) << "the outage shaded in its host's course";
  // The last entry looks for event handler attributes such as onclick. It also matches any word
  // that begins with "on" after a space, so the English wording shown for this data has to do
  // without one.
  for (const char* active : {"<script", "<img", "javascript:", " on"}) {
    EXPECT_EQ(en.find(active), std::string::npos) << active;
  }

  const std::string fa = evidenceReport(data, place, "fa", day0 + 3600);
  EXPECT_NE(fa.find("<html lang=\"fa\" dir=\"rtl\">"), std::string::npos);
  EXPECT_NE(fa.find("گزارش مستند کیفیت اتصال"), std::string::npos);
  EXPECT_NE(fa.find(">۸٫۳%<"), std::string::npos) << "Persian digits";
  EXPECT_NE(fa.find("تست پایداری"), std::string::npos);
  EXPECT_NE(fa.find("پایش حین بازی"), std::string::npos);
  EXPECT_NE(fa.find("<bdi dir=\"ltr\">203.0.113.7</bdi>"), std::string::npos) << "addresses keep their digits";
  EXPECT_EQ(fa.find("<script"), std::string::npos);
}

// A host whose name never resolves: each failed lookup (one every 5 s, as the
// monitor retries) is an attempt lost, three in a row an outage, and the
// host is listed with them wherever the history is read.
TEST(EvidenceReport, AHostWhoseNameNeverResolvesIsListedWithItsFailedLookups) {
  TempFolder folder;
  Store store(folder);
  // One lookup every 5 s for two minutes makes 24 failures, 12 in each minute.
  for (int64_t s = 0; s < 120; s += 5) {
    store.history->monitorProbe({"nowhere.example:443", "Nowhere", "ir", (day0 + s) * 1000, "dns", 0});
  }
  store.history->monitorProbe({"1.1.1.1:443", "Cloudflare", "intl", day0 * 1000, "", 20});
  store.clock = (day0 + 120 + 3) * 1000;
  store.history->writer()->sync();
  HistoryReader& reader = store.reader();
  const TimeRange range{day0, day0 + 3600};

  const json targets = store.read(reader.targets(range));
  ASSERT_EQ(targets.size(), 2u);
  // The group intl sorts before ir, so this host comes second. Its minutes are listed although
  // nothing in them was answered, and the answered time stays 0.
  EXPECT_EQ(targets[1], json({{"target", "nowhere.example:443"},
                              {"name", "Nowhere"},
                              {"group", "ir"},
                              {"first", day0},
                              {"last", day0 + 60},
                              {"answered", 0}}));
  const json series = store.read(reader.series("nowhere.example:443", range));
  ASSERT_EQ(series["points"].size(), 2u);
  // A minute without an answer carries only its counts. Average, p95, minimum, maximum and jitter
  // are left out rather than given as 0, which would read as a very fast answer.
  EXPECT_EQ(series["points"][0], json::parse(R"({"time":)" + std::to_string(day0) + R"(,"sent":12,"received":0})"));
  const json events = store.read(reader.events(range, "nowhere.example:443"));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["start"], day0);
  // No answer ever ended this outage, so it is marked open and its end is the last failure seen,
  // 115 s in.
  EXPECT_EQ(events[0]["end"], day0 + 115);
  EXPECT_EQ(events[0]["open"], true);

  std::string csv;
  exportCsv(folder.path() / "history.db", range, [&](const std::string& piece) {
    csv += piece;
    return true;
  });
  EXPECT_NE(csv.find(",other,dns,public_ip,"), std::string::npos) << csv;
  // After 12 attempts and 0 answers come five empty latency fields, then the counts for each kind
  // of failure, where only the last, the failed lookups, is not 0.
  EXPECT_NE(csv.find(",nowhere.example:443,Nowhere,ir,12,0,,,,,,0,0,0,0,12,203.0.113.7,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("nowhere.example:443,Nowhere,ir," + std::to_string(day0) + ","), std::string::npos)
      << "its outage: " << csv;

  const ReportData data = readReport(reader, range);
  ASSERT_EQ(data.targets.size(), 2u);
  const ReportTarget& nowhere = data.targets[1];
  EXPECT_EQ(nowhere.target, "nowhere.example:443");
  EXPECT_EQ(std::make_tuple(nowhere.sent, nowhere.received, nowhere.dns, nowhere.outages),
            std::make_tuple(24, 0, 24, 1));
  const ReportPlace place{"203.0.113.7", "192.168.1.20", "Linux", "LinkWeft"};
  const std::string en = evidenceReport(data, place, "en", day0 + 3600);
  EXPECT_NE(en.find("<th>DNS errors</th>"), std::string::npos);
  EXPECT_NE(en.find("<bdi dir=\"ltr\">nowhere.example:443</bdi></td><td class=\"n\">24</td><td class=\"n\">24</td>"
                    "<td class=\"n\">24</td><td class=\"n\">100%</td>"),
            std::string::npos)
      << en;
  const std::string fa = evidenceReport(data, place, "fa", day0 + 3600);
  EXPECT_NE(fa.find("<th>خطاهای DNS</th>"), std::string::npos);
  EXPECT_NE(fa.find("<td class=\"n\">۲۴</td><td class=\"n\">۱۰۰%</td>"), std::string::npos);
}

// A course breaks where nothing was answered; a lone answered stretch is a dot.
TEST(EvidenceReport, TheCourseBreaksAtGapsAndShowsALonePoint) {
  // Counts how often a piece of text occurs, moving on by one character after each find, so
  // occurrences that overlap would count too; the tags looked for here cannot.
  const auto countOf = [](const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
  };
  ReportTarget broken;
  broken.target = "1.1.1.1:443";
  broken.name = "Broken";
  broken.group = "dns";
  broken.sent = 10;
  broken.received = 6;
  broken.buckets.resize(reportBuckets);
  // Only these buckets get a latency, and the others stay as resize made them, without an answer.
  // That leaves the stretches 0 to 2, 5 to 6 and 9 alone.
  for (int i : {0, 1, 2, 5, 6, 9}) broken.buckets[i].avgMs = 20 + i;
  ReportTarget lone;
  lone.target = "9.9.9.9:53";
  lone.name = "Lone";
  lone.group = "dns";
  lone.sent = 10;
  lone.received = 1;
  lone.buckets.resize(reportBuckets);
  lone.buckets[40].avgMs = 30;
  ReportData data;
  data.targets = {broken, lone};
  const std::string html = evidenceReport(data, ReportPlace{}, "en", day0);
  // Two stretches of several buckets become lines. Bucket 9 and the other host's bucket 40 each
  // stand alone, and as a line of one point has no length to draw, they become circles.
  EXPECT_EQ(countOf(html, "<polyline"), 2u) << "0-2 and 5-6";
  EXPECT_EQ(countOf(html, "<circle"), 2u) << "stretch 9 of one, stretch 40 of the other";
}

// The machine's zone for one test: Tehran's, UTC+03:30 all year, written as
// both the C library here and Windows' read it.
struct TehranTime {
  // The zone belongs to the whole process, so a test declares this first and it is then destroyed
  // last, after everything that formats a time. The sign in TZ is reversed against common use:
  // -3:30 means 3:30 ahead of UTC. Without tzset the C library could go on using the zone it had
  // read before.
  TehranTime() {
    if (const char* zone = std::getenv("TZ")) before = zone;
    setEnvironment("TZ", "IRT-3:30");
    tzset();
  }
  // Puts the zone back for the tests that follow. A variable that was not set is removed again
  // rather than set to an empty text, which the C library may treat differently.
  ~TehranTime() {
    if (before) {
      setEnvironment("TZ", before->c_str());
    } else {
      clearEnvironment("TZ");
    }
    tzset();
  }
  // Holds a copy of the text, since the pointer from getenv may no longer be valid once the
  // variable is changed. Empty if there was no TZ.
  std::optional<std::string> before;
};

// A month of one attempt a minute to two hosts of each group: every evening
// from 21:00 Tehran time the international hosts lose one minute in four and
// everything is slower; one outage of every group, a longer one of the
// international hosts and the game server only, and one of failed lookups.
void seedMonth(Store& store) {
  const int64_t local = 12600;
  const auto inWindow = [](int64_t t, int day, int hour, int minutes) {
    // Days and hours are given in Tehran time, so the 12600 s of its offset are taken off: day 10
    // at 14:00 starts at 10:30 UTC. The end is not included, so a window of 10 minutes covers
    // exactly 10 attempts of each host.
    const int64_t start = day0 + day * 86400 + hour * 3600 - 12600;
    return t >= start && t < start + minutes * 60;
  };
  struct Host {
    const char* key;
    const char* name;
    const char* group;
  };
  const Host hosts[] = {{"aparat.com:443", "Aparat", "ir"},     {"digikala.com:443", "Digikala", "ir"},
                        {"google.com:443", "Google", "intl"},   {"1.1.1.1:443", "Cloudflare", "intl"},
                        {"steam.example:443", "Steam", "game"}, {"gw.example:443", "Riot", "game"}};
  for (int64_t minute = 0; minute < 30 * 1440; ++minute) {
    const int64_t t = day0 + minute * 60 + 5;
    // Shifted by the offset, the remainder within a day is the local time in seconds, and dividing
    // by 3600 gives the hour. It is true from 17:30 to 18:30 UTC, once on each of the 30 days.
    const bool evening = (t + local) % 86400 / 3600 == 21;
    for (const Host& host : hosts) {
      const std::string group = host.group;
      std::string failure;
      // Every fourth minute makes 15 lost attempts an evening, never two in a row, so these losses
      // count as failed minutes but do not become outages.
      if (evening && group == "intl" && minute % 4 == 0) failure = "timeout";
      if (inWindow(t, 10, 14, 10)) failure = "timeout";
      // Leaves out the Iranian hosts on purpose: this half hour gives the report its reason to say
      // that the trouble lies in the international link.
      if (inWindow(t, 12, 10, 30) && group != "ir") failure = "timeout";
      if (inWindow(t, 20, 15, 5)) failure = "dns";
      // The slower evenings set the average: an international host has 1,350 answers of 150 ms and
      // 41,355 of 40 ms, which comes to the 43.5 ms expected in the report.
      store.history->monitorProbe({host.key, host.name, host.group, t * 1000, failure, evening ? 150.0 : 40.0});
    }
    if (minute % 1440 == 1439) {
      // Once a day the clock follows the probes, to 5 s after midnight UTC, and the writer stores
      // what it holds. Otherwise the month's 259,200 probes would all be left to a single turn.
      store.clock = (t + 60) * 1000;
      store.history->writer()->sync();
    }
  }
  const char* precheck =
      R"({"game":"valorant","servers":[{"verdict":"ready"},{"verdict":"ready"},{"verdict":"udp_unstable"},)"
      R"({"verdict":"rejected"}],"stopped":true})";
  // The summary names the verdicts by their codes, while the state lists them one by one. The
  // report has to count them from the state and put them into words, so the test later checks that
  // "ready 2" does not appear.
  store.history->runEnded({"precheck", "valorant", day0 + 5 * 86400, day0 + 5 * 86400 + 60, true,
                           "ready 2 · udp_unstable 1 · rejected 1", precheck});
  std::string hops;
  // Hops 3 and 5 never answer. The comma after each hop is needed because the eighth, the server
  // itself, is added behind them.
  for (int ttl = 1; ttl <= 7; ++ttl) {
    hops += R"({"ttl":)" + std::to_string(ttl) + R"(,"ip":")" + (ttl == 1 ? "192.168.1.1" : "10.0.0.1") +
            R"(","recv":)" + (ttl == 3 || ttl == 5 ? "0" : "30") + R"(,"dest":false},)";
  }
  const std::string route = R"({"game":"ow2","name":"Frankfurt","target":"5.6.7.8","reached":true,"hops":[)" + hops +
                            R"({"ttl":8,"recv":29,"dest":true}],"final":{"sent":30,"recv":29}})";
  // The summary says that the target was not reached, but the state has it answering 29 of 30. The
  // two differ so that the test can tell which one the report follows: it must be the state.
  store.history->runEnded({"route", "ow2", day0 + 6 * 86400, day0 + 6 * 86400 + 90, false,
                           "Frankfurt: 8 hops to 5.6.7.8, not reached", route});
  store.clock = (day0 + 30 * 86400 + 120) * 1000;
  store.history->writer()->sync();
  // Run 1 is the pre-check, the first one stored. Its label contains both of the recorded
  // addresses, so hiding must also reach into text the user typed.
  store.history->writer()->label(1, "from 192.168.1.20 at 203.0.113.7");
  store.history->writer()->sync();
}

TEST(EvidenceReport, AMonthSummedUpWhereTheTroubleLiesInBothLanguages) {
  TehranTime zone;
  TempFolder folder;
  Store store(folder);
  seedMonth(store);
  const TimeRange month{day0, day0 + 30 * 86400};
  ReportData data = readReport(store.reader(), month);
  // The names come from the caller, not from the history. With them the report shows a game's
  // title, and its bare id must then appear nowhere in the page.
  data.gameNames = {{"valorant", "VALORANT"}, {"ow2", "Overwatch 2"}};
  // These addresses differ from the ones stored with the minutes, so the test can tell whether the
  // report shows the place of the recording or the place where the report is made.
  const ReportPlace place{"198.51.100.9", "10.1.1.9", "Linux", "LinkWeft"};

  const std::string en = evidenceReport(data, place, "en", day0 + 30 * 86400);
  EXPECT_NE(en.find("Iranian hosts answered while international hosts and game servers failed: the trouble lies in "
                    "the international link."),
            std::string::npos);
  EXPECT_NE(en.find("<bdi>2027-01-15 03:30 – 2027-02-14 03:30</bdi>"), std::string::npos) << "the local period";
  EXPECT_NE(en.find("2027-01-15 00:00 UTC – 2027-02-14 00:00 UTC"), std::string::npos);
  EXPECT_NE(en.find("UTC+03:30"), std::string::npos);
  EXPECT_NE(en.find("<bdi dir=\"ltr\">203.0.113.7</bdi>"), std::string::npos) << "the place the minutes recorded";
  // Outages that several hosts share count once: 10 minutes for every group, 30 for the
  // international hosts and game servers and 5 of failed lookups make 45.
  EXPECT_NE(en.find("3 outages, 45 min in all"), std::string::npos);
  EXPECT_NE(en.find("<bdi dir=\"ltr\">21:00–22:00</bdi><br><span class=\"utc\">17:30–18:30 UTC</span>"),
            std::string::npos)
      << "the worst hour, and the same hour in UTC";
  // Of 43,200 minutes each international host lost 450 in the evenings and 45 in the outages.
  EXPECT_NE(en.find("<tr><td>International hosts</td><td class=\"n\">1.1%</td><td class=\"n\">43.5</td>"
                    "<td class=\"n\">25%</td><td class=\"n\">150</td></tr>"),
            std::string::npos)
      << en;
  // Each Iranian host lost 15 of 43,200 minutes, 10 in the shared outage and 5 to failed lookups.
  // That is 0.03%, which rounds to 0%.
  EXPECT_NE(en.find("<tr><td>Iranian hosts</td><td class=\"n\">0%</td>"), std::string::npos);
  EXPECT_NE(en.find("every group together 10 min"), std::string::npos);
  EXPECT_NE(en.find("international only 480 min"), std::string::npos) << "30 evenings of 15 and one outage of 30";
  // All groups failed in these five minutes too, but through failed lookups, so they are counted
  // apart from the ten minutes in which every group timed out.
  EXPECT_NE(en.find("name lookups 5 min"), std::string::npos);
  EXPECT_NE(en.find("<strong><bdi>VALORANT</bdi></strong> · Pre-check"), std::string::npos);
  EXPECT_NE(en.find("2 regions ready, 1 region UDP unstable, 1 region actively rejected"), std::string::npos);
  EXPECT_NE(en.find("(stopped before its end)"), std::string::npos);
  EXPECT_NE(en.find("Overwatch 2"), std::string::npos);
  // The trace has eight hops, the last being the server, which leaves seven routers. The two
  // silent ones are hops 3 and 5.
  EXPECT_NE(en.find("the server answered 29 of 30; 7 routers on the way, 2 silent"), std::string::npos);
  // Pieces of the stored form that a reader should never see: verdict codes, a game's id, a
  // group's key, a stored summary and times in the machine format.
  for (const char* code : {"udp_unstable", "ready 2", "valorant", "not reached", "T00:00", ":00Z", ">intl<"}) {
    EXPECT_EQ(en.find(code), std::string::npos) << code;
  }
  EXPECT_NE(en.find("@page{size:A4"), std::string::npos);

  const std::string fa = evidenceReport(data, place, "fa", day0 + 30 * 86400);
  EXPECT_NE(fa.find("میزبان‌های ایرانی پاسخ دادند ولی میزبان‌های بین‌المللی و سرورهای بازی از کار افتادند"),
            std::string::npos);
  EXPECT_NE(fa.find("<bdi>۲۵ دی ۱۴۰۵، ۰۳:۳۰ – ۲۵ بهمن ۱۴۰۵، ۰۳:۳۰</bdi>"), std::string::npos) << "the solar calendar";
  EXPECT_NE(fa.find("(زمان‌ها به وقت محلی این رایانه است، <bdi dir=\"ltr\">UTC+۰۳:۳۰</bdi>)"), std::string::npos)
      << "the zone after a Persian comma";
  EXPECT_NE(fa.find("2027-01-15 00:00 UTC"), std::string::npos) << "the same moment for comparison";
  EXPECT_NE(fa.find("۳ قطعی، روی هم ۴۵ دقیقه"), std::string::npos);
  EXPECT_NE(fa.find("<tr><td>میزبان‌های بین‌المللی</td><td class=\"n\">۱٫۱%</td><td class=\"n\">۴۳٫۵</td>"),
            std::string::npos);
  EXPECT_NE(fa.find("۲ منطقه آماده، ۱ منطقه UDP ناپایدار، ۱ منطقه فعالانه رد شده"), std::string::npos);
  EXPECT_NE(fa.find("سرور به ۲۹ از ۳۰ کاوش پاسخ داد؛ ۷ مسیریاب در راه، ۲ بی‌پاسخ"), std::string::npos);
  EXPECT_NE(fa.find("پیش از پایان متوقف شد"), std::string::npos);
  for (const char* english : {"stopped", "Pre-check", "ready", "Route trace", "outages"}) {
    EXPECT_EQ(fa.find(english), std::string::npos) << english;
  }

  // For a public place: no address of the place anywhere, and a note that says so.
  for (const char* lang : {"en", "fa"}) {
    // The last argument turns hiding on. Both pairs of addresses must go, the ones recorded with
    // the minutes and the ones of the present place, in the label of run 1 as well.
    const std::string hidden = evidenceReport(data, place, lang, day0 + 30 * 86400, true);
    for (const char* address : {"203.0.113.7", "192.168.1.20", "198.51.100.9", "10.1.1.9"}) {
      EXPECT_EQ(hidden.find(address), std::string::npos) << lang << " " << address;
    }
    EXPECT_NE(hidden.find(lang == std::string("en") ? "Addresses were hidden in this report."
                                                    : "آدرس‌ها در این گزارش پنهان شده‌اند."),
              std::string::npos);
  }
}

// Hiding replaces an address where it stands on its own, never a piece of a
// longer one, which stays whole and readable.
TEST(EvidenceReport, HidingLeavesLongerAddressesWhole) {
  ReportData data;
  data.from = day0;
  data.to = day0 + 3600;
  // Each address in this text tests one edge: a further digit after it, one before it, brackets
  // around it and a full stop at the end of the sentence. Only the first two make it part of a
  // longer address.
  data.runs.push_back({"speed", "", "me 10.1.1.9, router 10.1.1.90, far 110.1.1.9, [fe80::1], at 10.1.1.9.", "",
                       "2027-01-15 03:30", false, day0, ""});
  const std::string hidden = evidenceReport(data, ReportPlace{"fe80::1", "10.1.1.9", "Linux", "LinkWeft"}, "en",
                                            day0 + 3600, true);
  // The brackets around the IPv6 address are not part of it and stay, hence the doubled ones
  // around the word that replaces it.
  EXPECT_NE(hidden.find("me [hidden], router 10.1.1.90, far 110.1.1.9, [[hidden]], at [hidden]."), std::string::npos)
      << hidden;
}

// Minutes of data in a day asked for: the course spans those minutes and the
// summary says so; a host that never answered is listed, not drawn.
TEST(EvidenceReport, ChartsSpanTheMinutesThatHoldData) {
  TehranTime zone;
  TempFolder folder;
  Store store(folder);
  for (int64_t s = 0; s < 600; s += 10) {
    store.history->monitorProbe({"1.1.1.1:443", "Cloudflare", "intl", (day0 + s) * 1000, "", 20});
    store.history->monitorProbe({"nowhere.example:443", "Nowhere", "ir", (day0 + s) * 1000, "dns", 0});
  }
  store.clock = (day0 + 600 + 3) * 1000;
  store.history->writer()->sync();
  // Asks for a whole day that ends with the last minute held, so only the final ten minutes have
  // data.
  const ReportData data = readReport(store.reader(), {day0 - 86400 + 600, day0 + 600});
  // The chart runs from the start of the first minute held to the end of the last one. Drawn over
  // the whole day, those ten minutes would be less than 1% of its width.
  EXPECT_EQ(std::make_pair(data.chartFrom, data.chartTo), std::make_pair(day0, day0 + 600));
  const std::string en = evidenceReport(data, ReportPlace{}, "en", day0 + 600);
  EXPECT_NE(en.find("Data is held only for part of the period asked for</th><td><bdi>2027-01-15 03:30 – "
                    "2027-01-15 03:40</bdi><br><span class=\"utc\">2027-01-15 00:00 UTC – 2027-01-15 00:10 UTC"),
            std::string::npos)
      << en;
  EXPECT_NE(en.find(">03:30</text>"), std::string::npos) << "the time axis starts at the first minute";
  EXPECT_NE(en.find(">03:40</text>"), std::string::npos);
  EXPECT_NE(en.find("latency (ms)"), std::string::npos);
  size_t charts = 0;
  for (size_t at = en.find("<svg"); at != std::string::npos; at = en.find("<svg", at + 1)) ++charts;
  // Only the host that answered gets a chart. The other has no latency to draw and is named in a
  // list of its own.
  EXPECT_EQ(charts, 1u);
  EXPECT_NE(en.find("<h3>Hosts that never answered</h3>"), std::string::npos);
  const std::string fa = evidenceReport(data, ReportPlace{}, "fa", day0 + 600);
  EXPECT_NE(fa.find(">۰۳:۳۰</text>"), std::string::npos);
}

// Data over a day and a half: each mark of the time axis has its date and time,
// so that no two marks read alike.
TEST(EvidenceReport, ATimeAxisOverADayOrTwoMarksDatesWithTimes) {
  TehranTime zone;
  TempFolder folder;
  Store store(folder);
  // Two single attempts 36 hours apart are enough, as the span of the axis depends on the first
  // and the last minute that hold data.
  for (const int64_t at : {day0, day0 + 36 * 3600}) {
    store.history->monitorProbe({"1.1.1.1:443", "Cloudflare", "intl", at * 1000, "", 20});
  }
  store.clock = (day0 + 36 * 3600 + 63) * 1000;
  store.history->writer()->sync();
  const ReportData data = readReport(store.reader(), {day0 - 3600, day0 + 37 * 3600});
  const std::string en = evidenceReport(data, ReportPlace{}, "en", day0 + 37 * 3600);
  // The marks checked are 0, 9 and 27 hours after the first minute. Times alone would leave it
  // open which of the two days a mark belongs to.
  for (const char* mark : {">2027-01-15 03:30</text>", ">2027-01-15 12:30</text>", ">2027-01-16 06:30</text>"}) {
    EXPECT_NE(en.find(mark), std::string::npos) << mark;
  }
  const std::string fa = evidenceReport(data, ReportPlace{}, "fa", day0 + 37 * 3600);
  EXPECT_NE(fa.find(">" + calendarText("2027-01-15 12:30", true) + "</text>"), std::string::npos);
}

// Attempts that time out slowly are few: a host in an outage for most of a
// minute fails it even though it lost fewer than half of its attempts there.
TEST(EvidenceReport, AMinuteMostlyInAnOutageCountsAsFailed) {
  TempFolder folder;
  Store store(folder);
  for (int64_t s = 0; s < 120; s += 5) {
    store.history->monitorProbe({"1.1.1.1:443", "Cloudflare", "intl", (day0 + s) * 1000, "", 20});
    const bool slow = s == 25 || s == 55 || s == 85;
    // While the host waits for a timeout, no other attempt is made to it. It fails at 25, 55 and
    // 85 s and answers again at 90 s, so it has an outage of 65 s but only three failures.
    const bool waiting = (s > 25 && s < 55) || (s > 55 && s < 85);
    if (waiting) continue;
    store.history->monitorProbe({"aparat.com:443", "Aparat", "ir", (day0 + s) * 1000, slow ? "timeout" : "", 30});
  }
  store.clock = (day0 + 123) * 1000;
  store.history->writer()->sync();
  const ReportData data = readReport(store.reader(), {day0, day0 + 3600});
  ASSERT_EQ(data.outages.size(), 1u);
  const std::string en = evidenceReport(data, ReportPlace{}, "en", day0 + 3600);
  EXPECT_NE(en.find("Only Aparat failed while the other hosts answered"), std::string::npos) << en;
  // The first minute lost 2 of 7 attempts and the second 1 of 7, so counting losses would fail
  // neither. The outage covers 35 s of the first and 30 s of the second, so half a minute is
  // already enough.
  EXPECT_NE(en.find("one host only 2 min"), std::string::npos);
}

// Runs the whole program over HTTP with its folder in a temporary one. The folder belongs to the
// fixture and the program to the test's body, so the history file is still there after the program
// has ended and can be opened directly.
class HistoryApi : public ::testing::Test {
 protected:
  AppOptions options() {
    AppOptions options = TestApp::offlineOptions();
    options.exeFolder = folder.path();
    options.demoMode = true;
    return options;
  }
  static json get(httplib::Client& client, const std::string& path) {
    const auto answer = client.Get(path);
    EXPECT_TRUE(answer && answer->status == 200) << path;
    // Parsing is told not to throw, so an answer that is not JSON gives a discarded value and the
    // caller's own checks fail instead of the test ending in an exception.
    return answer ? json::parse(answer->body, nullptr, false) : json();
  }
  // The file is opened on the writer's thread, just after the start.
  static void waitUntilOn(httplib::Client& client) {
    // Waits at most about 2 s, 200 tries of 10 ms. Before the writer has opened the file, requests
    // for the history could be refused and a test would fail by chance.
    for (int i = 0; i < 200 && get(client, "/api/history/status")["on"] != true; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(get(client, "/api/history/status")["on"], true);
  }
  TempFolder folder;
};

TEST_F(HistoryApi, ALabRunIsKeptLabelledExportedAndDeleted) {
  TestApp app(options());
  auto client = app.client();
  waitUntilOn(client);
  client.Post("/api/pre/start", R"({"game":"cs2","secs":10})", "application/json");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // Stopped after about 2 s of the 10 asked for, so the run has to be stored as stopped, with the
  // results it had by then.
  client.Post("/api/pre/stop", "", "application/json");
  json runs;
  // The run is stored on the writer's thread some time after the stop request has been answered,
  // so the list is asked again until it is there, for at least 5 s before giving up.
  for (int i = 0; i < 100 && runs.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    runs = get(client, "/api/history/runs?game=cs2&kind=precheck");
  }
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["stopped"], true);
  const int64_t id = runs[0]["id"];
  const json run = get(client, "/api/history/run?id=" + std::to_string(id));
  EXPECT_EQ(run["state"]["game"], "cs2");
  EXPECT_EQ(run["state"]["stopped"], true);
  EXPECT_EQ(run["state"]["servers"].size(), json::parse(client.Get("/api/pre/state")->body)["cs2"]["servers"].size());

  const auto labelled = client.Post("/api/history/label", R"({"id":)" + std::to_string(id) + R"(,"label":"Wi-Fi"})",
                                    "application/json");
  ASSERT_EQ(labelled->status, 200);
  json label;
  // The label request is answered with 200 before the label can be relied on to be in the file, so
  // this polls as well. The same holds for the deletion further down.
  for (int i = 0; i < 100 && label != "Wi-Fi"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    label = get(client, "/api/history/runs")[0]["label"];
  }
  EXPECT_EQ(label, "Wi-Fi");

  // An end of 2 to the power of 40 seconds lies far in the future, so the range holds everything
  // stored up to now.
  const std::string range = "from=0&to=" + std::to_string(int64_t{1} << 40);
  // As a browser asks for it: streamed as it is, never compressed.
  client.set_decompress(false);
  const auto csv = client.Get("/api/history/export?format=csv&" + range, {{"Accept-Encoding", "gzip, deflate, br"}});
  ASSERT_EQ(csv->status, 200);
  EXPECT_EQ(csv->get_header_value("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_FALSE(csv->has_header("Content-Encoding"));
  EXPECT_NE(csv->body.find(",precheck,cs2,"), std::string::npos) << csv->body;
  EXPECT_NE(csv->body.find(",Wi-Fi,"), std::string::npos);
  const json exported = get(client, "/api/history/export?format=json&" + range);
  ASSERT_EQ(exported["runs"].size(), 1u);
  EXPECT_EQ(exported["runs"][0]["state"], run["state"]);

  // The deletion is known to be complete only when the list is empty, so asking for the run itself
  // comes after that; only then must it be a 404.
  EXPECT_EQ(client.Get("/api/history/delete?id=" + std::to_string(id))->status, 200);
  for (int i = 0; i < 100 && !get(client, "/api/history/runs").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(get(client, "/api/history/runs").size(), 0u);
  EXPECT_EQ(client.Get("/api/history/run?id=" + std::to_string(id))->status, 404);
}

// A spreadsheet reads the CSV as UTF-8, Persian names included, only after a byte-order mark.
TEST_F(HistoryApi, TheCsvExportStartsWithAByteOrderMark) {
  TestApp app(options());
  auto client = app.client();
  waitUntilOn(client);
  // The end lies a minute ahead of the present, so that what is stored during the test still falls
  // into the range.
  const auto answer = client.Get("/api/history/export?format=csv&from=0&to=" + std::to_string(unixSeconds() + 60));
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200);
  // Searching backwards from position 0 can only match at the very start, so this checks that the
  // body begins with the three bytes of the mark, followed at once by the first table.
  EXPECT_EQ(answer->body.rfind("\xEF\xBB\xBFminutes\r\ntime,utc,", 0), 0u) << answer->body.substr(0, 40);
}

// The program ends without its destructors: what the writer holds is written first.
TEST_F(HistoryApi, TheEvidenceReportIsAFileToSave) {
  TestApp app(options());
  auto client = app.client();
  waitUntilOn(client);
  const auto now = std::to_string(unixSeconds() + 60);
  for (const char* lang : {"en", "fa"}) {
    // The language goes into the request as it stands and must come back in the page's lang
    // attribute, so a report in the wrong language fails here.
    const auto answer = client.Get(std::string("/api/history/report?from=0&to=") + now + "&lang=" + lang);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(answer->get_header_value("Content-Disposition").rfind("attachment; filename=\"linkweft-report-", 0), 0u);
    EXPECT_NE(answer->body.find(std::string("<html lang=\"") + lang), std::string::npos);
    EXPECT_NE(answer->body.find("LinkWeft " + std::string(linkweftVersion)), std::string::npos) << lang;
  }
  const auto hidden = client.Get("/api/history/report?lang=en&hide=1&from=0&to=" + now);
  ASSERT_TRUE(hidden);
  EXPECT_NE(hidden->body.find("Addresses were hidden in this report."), std::string::npos);
  // The value decides, not the presence of the parameter: hide=0 gives a report without the note,
  // just as leaving it out does.
  EXPECT_EQ(client.Get("/api/history/report?lang=en&hide=0&from=0&to=" + now)->body.find("Addresses were hidden"),
            std::string::npos);
}

TEST_F(HistoryApi, QuitWritesWhatIsHeld) {
  {
    TestApp app(options());
    auto client = app.client();
    waitUntilOn(client);
    client.Post("/api/pre/start", R"({"game":"cs2","secs":10})", "application/json");
    std::this_thread::sleep_for(300ms);
    client.Post("/api/pre/stop", "", "application/json");
    json runs;
    for (int i = 0; i < 100 && runs.empty(); ++i) {
      std::this_thread::sleep_for(20ms);
      runs = get(client, "/api/history/runs");
    }
    ASSERT_EQ(runs.size(), 1u);
    client.Post("/api/history/label", R"({"id":1,"label":"before quitting"})", "application/json");
    // Follows the label at once, without waiting for it to be stored, so the program may still
    // hold it in memory when it is told to end.
    client.Get("/api/quit");
    // The exit status is negative while the program runs, so the loop ends as soon as it has quit;
    // the 0 checked next means that it ended normally.
    for (int i = 0; i < 100 && app.exitStatus() < 0; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(app.exitStatus(), 0);
  }
  DbError error;
  auto db = Database::open(folder.path() / "history.db", false, 1000, error);
  // Read from the file itself once the program is gone, as that is the only place where the label
  // can still be found.
  Statement label(*db, "SELECT label FROM runs WHERE id = 1");
  ASSERT_TRUE(label.step());
  EXPECT_EQ(label.text(0), "before quitting");
}

TEST_F(HistoryApi, BadParametersAreNamed) {
  TestApp app(options());
  auto client = app.client();
  waitUntilOn(client);
  struct Case {
    std::string path;
    int status;
    std::string word;
  };
  // A refused request answers with the name of the parameter at fault and a line break, nothing
  // else. 400 stands for a value that cannot be used, such as a range whose end equals its start
  // or a number too large for 64 bits, and 404 for a well-formed id that no run has.
  const std::vector<Case> cases = {
      {"/api/history/series?target=h:1&to=10", 400, "from"},
      {"/api/history/series?target=h:1&from=x&to=10", 400, "from"},
      {"/api/history/series?target=h:1&from=-5&to=10", 400, "from"},
      {"/api/history/series?target=h:1&from=10&to=10", 400, "to"},
      {"/api/history/series?target=h:1&from=0&to=99999999999999999999", 400, "to"},
      {"/api/history/series?from=0&to=10", 400, "target"},
      {"/api/history/hours?target=nohostport&from=0&to=10", 400, "target"},
      {"/api/history/events?from=0", 400, "to"},
      {"/api/history/targets?from=0&to=1%27%20OR%20x", 400, "to"},
      {"/api/history/runs?kind=nonsense", 400, "kind"},
      {"/api/history/runs?limit=0", 400, "limit"},
      {"/api/history/runs?limit=5000", 400, "limit"},
      {"/api/history/run", 400, "id"},
      {"/api/history/run?id=1%20OR%20x", 400, "id"},
      {"/api/history/run?id=12345", 404, "id"},
      {"/api/history/delete?id=12345", 404, "id"},
      {"/api/history/export?from=0&to=10&format=xml", 400, "format"},
      {"/api/history/report?from=0&to=10&lang=de", 400, "lang"},
      {"/api/history/report?to=10&lang=fa", 400, "from"},
      {"/api/history/report?from=0&to=10&hide=yes", 400, "hide"},
  };
  for (const Case& c : cases) {
    const auto answer = client.Get(c.path);
    ASSERT_TRUE(answer) << c.path;
    EXPECT_EQ(answer->status, c.status) << c.path;
    EXPECT_EQ(answer->body, c.word + "\n") << c.path;
  }
  // Labels that must be refused: one without an id, one of 101 characters, one with a NUL
  // character inside, and a valid one for a run that does not exist.
  const std::vector<std::pair<std::string, std::string>> labels = {
      {R"({"label":"x"})", "id"},
      {R"({"id":1,"label":")" + std::string(101, 'x') + R"("})", "label"},
      {R"({"id":1,"label":"a\u0000b"})", "label"},
      {R"({"id":777,"label":"ok"})", "id"},
  };
  for (const auto& [body, word] : labels) {
    const auto answer = client.Post("/api/history/label", body, "application/json");
    EXPECT_EQ(answer->body, word + "\n") << body;
  }
}

TEST_F(HistoryApi, NothingIsKeptWhenHistoryIsOff) {
  AppOptions off = options();
  off.keepHistory = false;
  TestApp app(std::move(off));
  auto client = app.client();
  EXPECT_EQ(get(client, "/api/history/status"), json::parse(R"({"on":false,"error":"disabled","bytes":0,"since":0})"));
  // Requests that need the store answer 503 when it is off, while the status still answers 200 and
  // gives the reason, so a page can explain why nothing is listed.
  EXPECT_EQ(client.Get("/api/history/runs")->status, 503);
  EXPECT_EQ(client.Get("/api/history/clear")->status, 503);
  EXPECT_EQ(client.Get("/api/history/report?from=0&to=10")->status, 503);
  // Turning history off must also leave no file behind, not merely an empty one.
  EXPECT_FALSE(fs::exists(folder.path() / "history.db"));
}

}  // namespace

namespace {

// Another program holding the file's write lock past the writer's patience:
// history is off while it lasts and nothing stored is lost.
TEST(HistoryStore, ALockedFileTurnsHistoryOffUntilItIsFree) {
  TempFolder folder;
  Store store(folder);
  HistoryWriter& writer = *store.history->writer();
  writer.run(sampleRun("game", "cs2", day0));
  writer.sync();
  DbError error;
  auto other = Database::open(folder.path() / "history.db", false, 100, error);
  // A second connection takes the write lock and keeps it until its COMMIT. Everything the writer
  // tries in between fails once it has waited long enough.
  ASSERT_FALSE(other->exec("BEGIN EXCLUSIVE"));
  writer.run(sampleRun("game", "cs2", day0 + 1));
  // The sync returns although nothing could be written, so the status can be read while the lock
  // is still held.
  writer.sync();
  EXPECT_EQ(store.status()["error"], "locked");
  ASSERT_FALSE(other->exec("COMMIT"));
  writer.run(sampleRun("game", "cs2", day0 + 2));
  writer.sync();
  EXPECT_EQ(store.status()["on"], true);
  // The run that came while the file was locked waited and is written too.
  EXPECT_EQ(store.read(store.reader().runs("", "", 10)).size(), 3u);
}

// A file deleted or replaced under the running program is noticed at the
// writer's next turn (at least one a minute): the status says so and what
// comes next goes into the file now at that name, never into the one gone.
TEST(HistoryStore, AFileDeletedOrReplacedUnderTheProgramStartsAfresh) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows lets nobody delete or replace a file SQLite holds open";
#endif
  // The two cases differ in what stands at the file's name afterwards, nothing or another valid
  // history, and the store has to start a new file in one and take over the existing one in the
  // other.
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "deleted");
    TempFolder folder;
    Store store(folder);
    HistoryWriter& writer = *store.history->writer();
    for (int i = 0; i < 3; ++i) writer.run(sampleRun("game", "cs2", day0 + i));
    writer.sync();
    ASSERT_EQ(store.read(store.reader().runs("", "", 10)).size(), 3u);
    EXPECT_FALSE(store.status().contains("lost"));

    const fs::path file = folder.path() / "history.db";
    if (replaced) {
      // Another history with a run of its own takes the name.
      TempFolder other;
      {
        Store second(other);
        // There is no sync here: the History writes this run while it is being destroyed at the
        // end of the block, before the file is moved. The check for the speed run at the end
        // depends on it.
        second.history->writer()->run(sampleRun("speed", "", day0 + 50));
      }
      fs::rename(other.path() / "history.db", file);
    } else {
      // Outside Windows a deleted file lives on for whoever has it open, so writes to it would go
      // on succeeding and their data would vanish when it is closed. That is why the writer has to
      // look at the name itself.
      fs::remove(file);
    }
    writer.run(sampleRun("game", "dota2", day0 + 100));
    writer.sync();
    const json status = store.status();
    EXPECT_EQ(status["on"], true) << status;
    EXPECT_EQ(status["lost"], replaced ? "replaced" : "deleted");
    ASSERT_TRUE(fs::exists(file));
    const json runs = store.read(store.reader().runs("", "", 10));
    // The first three runs went with the old file. A new file holds just the run written after the
    // change; the other history holds that one and its own, which is older and so comes second.
    ASSERT_EQ(runs.size(), replaced ? 2u : 1u);
    EXPECT_EQ(runs[0]["game"], "dota2");
    if (replaced) EXPECT_EQ(runs[1]["kind"], "speed");
  }
}

TEST(HistoryStore, AFolderInPlaceOfTheFileHasAReasonOfItsOwn) {
  TempFolder folder;
  fs::create_directories(folder.path() / "history.db");
  Store store(folder);
  // Unlike a damaged file, a folder is not moved aside to make room for a new history. History
  // stays off, with a reason that tells the user what is in the way.
  EXPECT_EQ(store.status(), json::parse(R"({"on":false,"error":"folder","bytes":0,"since":0})"));
  EXPECT_EQ(store.history->reader(), nullptr);
}

}  // namespace
