// The speed test's rules: when streams join and the line is saturated, which bytes the reported rate
// covers, when a grade cannot be trusted, and what a line is good for.
#include "speed/line_quality.h"
#include "speed/responsiveness.h"
#include "speed/speed_figures.h"
#include "speed/speed_phase.h"
#include "speed/transfer_meter.h"

#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;

// A meter fed one whole second at a time, each second's megabits spread evenly over its ticks.
struct Seconds {
  // An hour past the clock's epoch, so the start differs from a default-constructed time point.
  SteadyClock::time_point start = SteadyClock::time_point{} + 1h;
  TransferMeter meter{start};
  // Running byte count since the start. The meter is handed this sum at each tick, not the tick's
  // own bytes, so it must never fall.
  int64_t total = 0;
  // Ticks fed so far, over all seconds; it places the next sample in time.
  int ticks = 0;
  std::vector<int> streamsAfter;  // streams at the end of each second

  // queues: what the probes showed at the end of each second; unknown past its end.
  void run(const std::vector<double>& mbpsPerSecond, const std::vector<LineQueue>& queues = {}) {
    // The count starts at firstStreams and then follows the meter's own advice, so a wrong answer
    // in one second carries into the next ones.
    int streams = TransferMeter::firstStreams;
    for (size_t second = 0; second < mbpsPerSecond.size(); ++second) {
      for (int i = 0; i < TransferMeter::ticksPerSecond; ++i) {
        // Mbit/s to bytes per tick: 100 Mbit/s is 12,500,000 bytes a second, split over the ticks.
        // The cast drops a fraction of a byte per tick, far below the 0.05 Mbit/s that the stream
        // cases tolerate.
        total += static_cast<int64_t>(mbpsPerSecond[second] * 1e6 / 8 / TransferMeter::ticksPerSecond);
        // ticks is raised before use, so the first sample lies one tick after the start and a
        // second's last sample falls on its closing boundary. The second is therefore complete
        // when streamsToAdd is asked about it.
        meter.add(start + ++ticks * TransferMeter::tick, total);
      }
      // streams is the count that ran during the second just ended, and the answer is how many to
      // open on top of it, not a new total.
      streams += meter.streamsToAdd(streams, second < queues.size() ? queues[second] : LineQueue::unknown);
      streamsAfter.push_back(streams);
    }
  }
};

// In these cases a first second that moved data brings the second stream, queue or not. After that
// a rise near what the added streams could carry doubles the count, and a smaller rise or none
// adds one. 50 to 95 doubles two streams to four, while 10 to 14 takes two to three. Sixteen is
// the ceiling: ten streams that would double become sixteen. A standing queue stops the single
// additions and allows doubling no further than four.
TEST(StreamRule, StreamsDoubleWhileTheyAddAndStopOnceTheLineIsSaturated) {
  constexpr LineQueue none = LineQueue::none;
  constexpr LineQueue queue = LineQueue::standing;
  struct Case {
    const char* name;
    std::vector<double> seconds;
    // The count after each second, so it needs as many entries as seconds.
    std::vector<int> streams;
    bool saturated;
    // The rate from the measured stretch to the end of the run. In the first case the averages
    // settle after second eight, whose average began at second four; seconds five to ten sum to
    // 574, and 574 / 6 = 95.7. Later seconds stay in: 100 four times, then 200 and 400, gives 1000
    // / 6 = 166.7.
    double mbps;
    // Expected true where the last second still rose by the streams' share with sixteen already
    // open, so the ceiling and not the line may have set the rate.
    bool wantedMore;
    // Left out, the run passes LineQueue::unknown for each second, and the rate alone decides how
    // many streams join.
    std::vector<LineQueue> queues = {};
  };
  // Two traces. For 50 and then 100s, the averages over up to four seconds are 50, 75, 83.3, 87.5
  // and from second five on 100, so four of them first agree after second eight, and the ninth
  // stream is the last to join. The run from 1 to 64 never settles: its rate starts at 2.75 s, a
  // quarter second at 4 plus 8 + 16 + 32 + 64, which is 121 Mbit over 4.25 s, or 28.5.
  const Case cases[] = {
      {"a full line: the slow start's rise doubles once, then its queue keeps the streams though the averages"
       " still differ",
       {50, 95, 96, 94, 97, 95, 96, 95, 96, 95}, {2, 4, 4, 4, 4, 4, 4, 4, 4, 4}, true, 95.7, false,
       {none, queue, queue, queue, queue, queue, queue, queue, queue, queue}},
      {"a full line whose queue stood from the first second: the second stream joins, no more",
       {90, 95, 96, 94, 97, 95, 96, 95, 96, 95}, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, true, 94.9, false,
       {queue, queue, queue, queue, queue, queue, queue, queue, queue, queue}},
      {"under a queue a rise still doubles the streams, but not past four",
       {20, 40, 80, 95, 96, 94, 97, 95, 96, 95}, {2, 4, 4, 4, 4, 4, 4, 4, 4, 4}, true, 95.4, false,
       {none, queue, queue, queue, queue, queue, queue, queue, queue, queue}},
      {"a lossy line with a passing queue on a flat second: one more waits a second, then the streams reach sixteen",
       {6, 12, 12, 12, 24, 50, 60, 60, 60, 60, 60, 60}, {2, 4, 4, 5, 10, 16, 16, 16, 16, 16, 16, 16}, true, 60, false,
       {none, none, queue, none, none, none, none, none, none, none, none, none}},
      {"a lossy line that its streams fill at last: the queue holds them where they are",
       {6, 12, 24, 34, 40, 44, 46, 47, 47, 47, 47, 47}, {2, 4, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8}, true, 47, false,
       {none, none, none, queue, queue, queue, queue, queue, queue, queue, queue, queue}},
      {"a line one stream fills: the slow start's rise doubles once, then one a second until saturated",
       {50, 100, 100, 100, 100, 100, 100, 100, 100, 100}, {2, 4, 5, 6, 7, 8, 9, 9, 9, 9}, true, 100, false},
      {"a lossy line: each stream adds its share, sixteen by the fourth second, saturated in the eleventh",
       {3, 6, 12, 24, 48, 48, 48, 48, 48, 48, 48}, {2, 4, 8, 16, 16, 16, 16, 16, 16, 16, 16}, true, 48, false},
      {"a line that keeps climbing by 5 % a second is never saturated",
       {10, 10.5, 11, 11.5, 12, 12.6, 13.2, 13.9, 14.6, 15.3}, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, false, 13.6, false},
      {"a stall adds nothing and saturates nothing",
       {50, 100, 100, 0, 0, 0, 0, 0, 0, 0}, {2, 4, 5, 5, 5, 5, 5, 5, 5, 5}, false, 0, false},
      {"a rise short of the new streams' share adds one, and so does no rise",
       {10, 14, 14}, {2, 3, 4}, false, 14, false},
      {"still doubling at sixteen: more would have carried more",
       {1, 2, 4, 8, 16, 32, 64}, {2, 4, 8, 16, 16, 16, 16}, false, 28.5, true},
      {"saturated, the streams stay even when the rate rises again",
       {50, 100, 100, 100, 100, 100, 100, 100, 200, 400}, {2, 4, 5, 6, 7, 8, 9, 9, 9, 9}, true, 166.7, false},
      {"nothing moved adds none", {0, 0}, {1, 1}, false, 0, false},
  };
  for (const auto& c : cases) {
    // A fresh meter for each case, since saturation, once reached, holds for the rest of a run.
    Seconds s;
    s.run(c.seconds, c.queues);
    EXPECT_EQ(s.streamsAfter, c.streams) << c.name;
    EXPECT_EQ(s.meter.saturated(), c.saturated) << c.name;
    EXPECT_NEAR(s.meter.windowMbps(), c.mbps, 0.05) << c.name;
    EXPECT_EQ(s.meter.wantedMore(), c.wantedMore) << c.name;
  }
}

// An average covers the latest four seconds, or fewer near the start. For 90, 100, 100, 100, 100
// the averages after seconds two to five are 95, 96.7, 97.5 and 100: the lowest is 95 % of the
// highest, which still counts as agreeing. With 80 first they begin at 90, and the rule has to
// wait until that second has left all but one of the four averages.
TEST(StreamRule, SaturatedWhenTheLastFourMovingAveragesAgreeWithinFivePercent) {
  struct Case {
    std::vector<double> seconds;
    bool saturated;
    // Once saturated, this is where the agreeing average of the latest four seconds began: 1 after
    // five seconds, 3 after seven. Before that it leaves out about the first 40 % of the run: 2 of
    // five seconds, 1.25 of three.
    double measuredFromSecond;
  };
  const Case cases[] = {
      {{100, 100, 100}, false, 1.25},                // three seconds are too few averages
      {{100, 100, 100, 100}, true, 0},               // four equal ones agree at once
      {{90, 100, 100, 100, 100}, true, 1},           // 95 to 100: just within
      {{80, 100, 100, 100, 100}, false, 2},          // 90 to 100: not yet
      {{80, 100, 100, 100, 100, 100, 100}, true, 3}, // the reported stretch is the last average's
  };
  for (const auto& c : cases) {
    Seconds s;
    s.run(c.seconds);
    EXPECT_EQ(s.meter.saturated(), c.saturated) << c.seconds.size();
    EXPECT_EQ(s.meter.measuredFrom() - s.start,
              std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(c.measuredFromSecond)))
        << c.seconds.size();
  }
}

// A million bytes in 250 ms is 32 Mbit/s, and no queue stands in the way, so the missing whole
// second is what keeps the answer at zero.
TEST(StreamRule, OnlyWholeSecondsCount) {
  TransferMeter meter(SteadyClock::time_point{});
  meter.add(SteadyClock::time_point{} + 250ms, 1'000'000);
  EXPECT_EQ(meter.streamsToAdd(1, LineQueue::none), 0) << "a quarter second is not a second";
}

// The averages after seconds seven to ten are 95, 100, 100 and 100, so the line saturates in the
// tenth second and the rate covers the last four.
TEST(TransferWindow, TheRampIsLeftOutOfTheRate) {
  Seconds s;
  // Four seconds of ramp at low rates, then six at 100 Mbit/s.
  s.run({5, 20, 40, 80, 100, 100, 100, 100, 100, 100});
  EXPECT_DOUBLE_EQ(s.meter.windowMbps(), 100);
  EXPECT_DOUBLE_EQ(s.meter.lastSecondMbps(), 100);
  // Rate and bytes cover different stretches. The bytes hold the ramp too, 745 Mbit in ten
  // seconds, so dividing them by seconds() would give 74.5 Mbit/s and not the reported 100.
  EXPECT_EQ(s.meter.bytes(), s.total) << "bytes cover the whole window";
  EXPECT_DOUBLE_EQ(s.meter.seconds(), 10);
  EXPECT_FALSE(s.meter.risingAtEnd());
}

// Three things must hold together: the rate goes up at each step of the last three seconds, by at
// least 10 % in all, and it does not remain below what the line carried earlier. 10, 10.5, 11
// passes at exactly 10 %. 9, 14, 13 gains 44 % but falls at the last step. 17.5, 19, 19.5 gains 11
// % yet stays under the first second's 23.
TEST(TransferWindow, RisingAtTheEndIsAClimbOverTheLastThreeSeconds) {
  struct Case {
    std::vector<double> seconds;
    bool rising;
  };
  const Case cases[] = {
      {{10, 10, 10, 10, 10, 10, 10, 10, 10, 10}, false},
      {{10, 10, 10, 10, 10, 10, 10, 10, 10.5, 11}, true},
      {{10, 10, 10, 10, 10, 10, 10, 10, 10.4, 10.9}, false},  // under 10 % in all
      {{10, 10, 10, 10, 10, 10, 10, 12, 10, 12}, false},      // the up and down of a full line
      {{10, 10, 10, 10, 10, 10, 10, 9, 14, 13}, false},
      {{10, 20}, false},                                       // too short to tell
      {{45, 87, 95, 57, 38, 34, 28, 30, 33, 37}, false},       // winning back less than it once carried
      {{23, 20, 19, 17, 20, 19, 18, 17.5, 19, 19.5}, false},   // an upload under its first second's burst
      {{5, 8, 11, 14, 17, 20, 23, 26, 29, 32}, true},          // one long climb
  };
  for (const auto& c : cases) {
    Seconds s;
    s.run(c.seconds);
    EXPECT_EQ(s.meter.risingAtEnd(), c.rising) << c.seconds.back();
  }
}

// A threshold value belongs to the band that starts there: 9.9 ms earns 20 points and 10 ms earns
// 10. Loss is a fraction, so 0.01 is one percent, and download is in bits per second. A slow
// download earns nothing but costs nothing, unlike the other three figures, which can go negative.
TEST(LineQuality, PointsAtEachThreshold) {
  EXPECT_EQ(latencyPoints(9.9), 20);
  EXPECT_EQ(latencyPoints(10), 10);
  EXPECT_EQ(latencyPoints(19.9), 10);
  EXPECT_EQ(latencyPoints(20), 5);
  EXPECT_EQ(latencyPoints(50), 0);
  EXPECT_EQ(latencyPoints(100), -10);
  EXPECT_EQ(latencyPoints(499), -10);
  EXPECT_EQ(latencyPoints(500), -20);
  EXPECT_EQ(latencyPoints(-3), 20) << "a loaded delay below idle";
  EXPECT_EQ(lossPoints(0), 10);
  EXPECT_EQ(lossPoints(0.01), 5);
  EXPECT_EQ(lossPoints(0.05), 0);
  EXPECT_EQ(lossPoints(0.25), -10);
  EXPECT_EQ(lossPoints(0.5), -20);
  EXPECT_EQ(jitterPoints(9.9), 10);
  EXPECT_EQ(jitterPoints(10), 5);
  EXPECT_EQ(jitterPoints(20), 0);
  EXPECT_EQ(jitterPoints(100), -10);
  EXPECT_EQ(jitterPoints(500), -20);
  EXPECT_EQ(downloadPoints(0.9e6), 0);
  EXPECT_EQ(downloadPoints(1e6), 5);
  EXPECT_EQ(downloadPoints(10e6), 10);
  EXPECT_EQ(downloadPoints(50e6), 20);
  EXPECT_EQ(downloadPoints(100e6), 30);
}

// Gaming sums the points for idle latency, latency increase and loss. Streaming adds the download
// points to that sum and calls add the jitter points, each judged on its own scale: 25 is good for
// gaming and calls but average for streaming.
TEST(LineQuality, ClassesFromTheSums) {
  struct Case {
    const char* name;
    // In order: idle latency in ms, its increase under load in ms, loss as a fraction, jitter in
    // ms, download in bits per second. The last two may be absent.
    LineFigures figures;
    const char* gaming;
    // Empty when the download is unknown; calls is likewise empty without jitter. A missing figure
    // yields no class instead of counting as zero points.
    const char* streaming;
    const char* calls;
  };
  const Case cases[] = {
      // 20 + 10 + 20 = 50; streaming 80; calls 60.
      {"a fibre line", {5, 2, 0, 1.0, 500e6}, "great", "great", "great"},
      // 10 + 10 + 0 (increase 60) = 20: gaming average; streaming 20+20=40 good; calls 20+5=25 good.
      {"a cable line with some bloat", {15, 60, 0.0, 12.0, 60e6}, "average", "good", "good"},
      // 5 + 10 - 20 (increase 600) = -5 -> 0: bad everywhere it counts.
      {"a deep upload queue", {30, 600, 0.0, 3.0, 20e6}, "bad", "bad", "poor"},
      // 10 + 10 + 10 = 30 exactly: great starts at 30; streaming 30 + 10 = 40 good.
      {"boundaries belong to the better class", {15, 15, 0.0, 25.0, 10e6}, "great", "good", "good"},
      // 10 + 5 + 10 = 25: good; streaming 25 + 0 average; calls 25 + 0 good (great needs 40).
      {"one percent loss", {15, 15, 0.01, 50.0, 0.5e6}, "good", "average", "good"},
      {"no jitter and no download leave their lines out", {15, 15, 0.0, std::nullopt, std::nullopt}, "great", "", ""},
  };
  for (const auto& c : cases) {
    const LineQuality quality = lineQuality(c.figures);
    EXPECT_EQ(quality.gaming, c.gaming) << c.name;
    EXPECT_EQ(quality.streaming, c.streaming) << c.name;
    EXPECT_EQ(quality.calls, c.calls) << c.name;
  }
}

// Probes every 200 ms: idle for 2 s, then download and upload for 10 s each.
struct ProbedTest {
  SteadyClock::time_point start = SteadyClock::time_point{} + 1h;
  // In launch order as long as the phases are added in time order.
  std::vector<LoadPing> pings;

  // Adds probes from "from" up to but not including "to", with ms as their answer. With lostEvery
  // set to 10, the tenth, twentieth and so on get no answer.
  void phase(const char* name, double from, double to, std::optional<double> ms, int lostEvery = 0) {
    int n = 0;
    // Repeated steps of 0.2 drift: ten of them from 0 land a hair under 2. The small margin keeps
    // that from adding an eleventh probe, so two seconds hold ten probes and ten seconds hold
    // fifty.
    for (double t = from; t < to - 1e-9; t += 0.2) {
      const bool lost = lostEvery > 0 && ++n % lostEvery == 0;
      pings.push_back({at(t), name, lost ? std::nullopt : ms});
    }
  }
  SteadyClock::time_point at(double seconds) const {
    return start + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
  }
  // Takes a phase's full bounds and skips its first four seconds, the ramp. span(2, 12) runs from
  // 6 to 12 and covers 30 probes.
  LoadedSpan span(double from, double to) const { return {at(from + 4), at(to)}; }
};

// The upload's 420 ms is further above the idle 20 ms than the download's 50 ms, so the bloat is
// 420 - 20 = 400 and the grade comes from the upload.
TEST(SpeedFigures, LoadedLatencyBothWaysAndTheWorseOneGrades) {
  ProbedTest probed;
  probed.phase(speedPhase::ping, 0, 2, 20);
  // The ramp's probes (first 4 s) are left out of the loaded figures.
  probed.phase(speedPhase::download, 2, 6, 500);
  probed.phase(speedPhase::download, 6, 12, 50);
  probed.phase(speedPhase::upload, 12, 22, 420);
  SpeedResult result;
  // Mbit/s, bytes, seconds, error text and streams: 90 Mbit/s for 10 s is 112,500,000 bytes.
  result.Down = {90, 112'500'000, 10, "", 4};
  result.Up = Transfer{18, 22'500'000, 10, "", 2};
  // Down and Up are filled in first because settleLatency reads them next to the probes, and
  // writes its figures into the same result.
  settleLatency(result, probed.pings, probed.span(2, 12), probed.span(12, 22));
  ASSERT_TRUE(result.Load);
  EXPECT_EQ(result.Load->Idle, 20);
  EXPECT_EQ(result.Load->Loaded, 50);
  EXPECT_EQ(result.Load->UpLoaded, 420);
  EXPECT_EQ(result.Load->Bloat, 400);
  EXPECT_EQ(result.Load->Grade, "F");
  EXPECT_EQ(result.Uncertain, "");
  EXPECT_EQ(result.Jitter, 0);
  EXPECT_EQ(result.Loss, 0);
  ASSERT_TRUE(result.Quality);
  EXPECT_EQ(result.Quality->gaming, "poor");  // 5 + 10 - 10 = 5
  const Json wire = toJson(result);
  EXPECT_EQ(wire["upLoaded"], 420);
  EXPECT_EQ(wire["quality"]["gaming"], "poor");
}

// Two reasons withhold a grade: a rate still rising at the end, or streams that wanted more while
// the delay stayed near idle. The second needs both halves: at 21 ms against an idle 20 the line
// is "unfilled", but at 80 ms the queue did fill and the grade stands.
TEST(SpeedFigures, WhenTheGradeCannotBeTrusted) {
  struct Case {
    const char* name;
    // The two flags at the end are rising at the end and wanted more streams.
    Transfer down;
    double loadedMs;
    const char* uncertain;
  };
  const Case cases[] = {
      {"a filled line", {90, 1, 10, "", 6, false, false}, 21, ""},
      {"still rising at the end", {90, 1, 10, "", 6, true, false}, 40, "rising"},
      {"six streams wanted more and the delay never grew", {30, 1, 10, "", 6, false, true}, 21, "unfilled"},
      {"six streams wanted more but the queue filled anyway", {30, 1, 10, "", 6, false, true}, 80, ""},
  };
  for (const auto& c : cases) {
    ProbedTest probed;
    probed.phase(speedPhase::ping, 0, 2, 20);
    probed.phase(speedPhase::download, 2, 12, c.loadedMs);
    SpeedResult result;
    result.DownloadOnly = true;
    result.Down = c.down;
    // No upload span, as the test was download only.
    settleLatency(result, probed.pings, probed.span(2, 12), std::nullopt);
    ASSERT_TRUE(result.Load) << c.name;
    EXPECT_EQ(result.Uncertain, c.uncertain) << c.name;
    const Json wire = toJson(result);
    // The grade's key is absent from the wire when there is a reason for doubt, and present
    // otherwise.
    EXPECT_EQ(wire.contains("grade"), std::string(c.uncertain).empty()) << c.name;
    EXPECT_EQ(wire["upError"], "download only");
  }
}

// The direction with the larger loaded delay grades, and its rising flag alone counts. In the
// first case the download was rising at 21 ms, but the upload grades with 420 ms and had settled,
// so nothing is uncertain.
TEST(SpeedFigures, OnlyTheDirectionThatGradesCanWithholdTheGrade) {
  struct Case {
    const char* name;
    double loadedMs;
    bool downRising;
    double upLoadedMs;
    bool upRising;
    const char* uncertain;
  };
  const Case cases[] = {
      {"a lossy download that never filled its queue, an upload that did", 21, true, 420, false, ""},
      {"the upload grades and was still climbing", 21, false, 420, true, "rising"},
      {"the download grades and was still climbing", 300, true, 60, false, "rising"},
  };
  for (const auto& c : cases) {
    ProbedTest probed;
    probed.phase(speedPhase::ping, 0, 2, 20);
    probed.phase(speedPhase::download, 2, 12, c.loadedMs);
    probed.phase(speedPhase::upload, 12, 22, c.upLoadedMs);
    SpeedResult result;
    result.Down = {30, 1, 10, "", 4, c.downRising, false};
    result.Up = Transfer{19, 1, 10, "", 4, c.upRising, false};
    settleLatency(result, probed.pings, probed.span(2, 12), probed.span(12, 22));
    ASSERT_TRUE(result.Load) << c.name;
    EXPECT_EQ(result.Uncertain, c.uncertain) << c.name;
  }
}

// The recent delay must pass idle by more than the larger of 10 ms and 25 %. For an idle 80 ms the
// limit is 100, since a quarter is 20 ms; for an idle 10 ms a quarter is just 2.5 ms, so the 10 ms
// margin applies and the limit is 20.
TEST(SpeedFigures, AQueueStandsWhenTheRecentProbesRiseClearOfIdle) {
  struct Case {
    const char* name;
    double idleMs;
    double loadedMs;
    // Two seconds give ten probes; 0.4 s gives two, too few to judge by, which yields unknown
    // instead of none.
    double loadedFor;  // seconds of probes in the span
    LineQueue queue;
  };
  const Case cases[] = {
      {"a full line's queue", 80, 107, 2, LineQueue::standing},
      {"a loss-limited line at its idle delay", 80, 81, 2, LineQueue::none},
      {"within 25 % of a long idle delay", 80, 99.9, 2, LineQueue::none},
      {"past 25 % of it", 80, 100.1, 2, LineQueue::standing},
      {"within 10 ms of a short idle delay", 10, 19.9, 2, LineQueue::none},
      {"past 10 ms of it", 10, 20.1, 2, LineQueue::standing},
      {"two answers tell nothing", 80, 107, 0.4, LineQueue::unknown},
  };
  for (const auto& c : cases) {
    ProbedTest probed;
    probed.phase(speedPhase::ping, 0, 2, c.idleMs);
    probed.phase(speedPhase::download, 2, 6, 500);  // earlier probes, out of the span
    probed.phase(speedPhase::download, 6, 6 + c.loadedFor, c.loadedMs);
    // These probes lie inside the span asked about, so the phase name is what keeps their 500 ms
    // out of the figure.
    probed.phase(speedPhase::upload, 6 + c.loadedFor, 12, 500);  // another phase
    EXPECT_EQ(queueOver(probed.pings, speedPhase::download, {probed.at(6), probed.at(12)}), c.queue) << c.name;
  }
}

// The bloat of 280 is the download's 300 less an idle 20: the one idle answer of 26 does not move
// the idle figure, and the upload's 400 is ignored because that transfer failed.
TEST(SpeedFigures, LossJitterAndADirectionThatMovedNothing) {
  ProbedTest probed;
  probed.phase(speedPhase::ping, 0, 2, 20);
  // The index works because the idle phase was added first and fills entries 0 to 9.
  probed.pings[3].ms = 26;  // steps of 6 and 6 among nine: jitter 12/9
  probed.phase(speedPhase::download, 2, 12, 300, 10);  // every tenth lost
  probed.phase(speedPhase::upload, 12, 22, 400);
  SpeedResult result;
  result.Down = {50, 1, 10, "", 3};
  Transfer failed;
  failed.Error = "HTTP 405";
  result.Up = failed;
  settleLatency(result, probed.pings, probed.span(2, 12), probed.span(12, 22));
  ASSERT_TRUE(result.Load);
  EXPECT_FALSE(result.Load->UpLoaded) << "an upload that moved nothing loaded nothing";
  EXPECT_EQ(result.Load->Bloat, 280);
  EXPECT_EQ(result.Jitter, 1.3);
  // Loss counts the probes of all phases, ramps and the failed upload's included: 10 + 50 + 50 =
  // 110, and 5 / 110 is 0.045 to three places.
  EXPECT_EQ(result.Loss, 0.045);  // 5 of 110
  const Json wire = toJson(result);
  EXPECT_EQ(wire["upError"], "HTTP 405");
  EXPECT_FALSE(wire.contains("upMbps"));
}

// 60,000 ms divided by the delay, rounded to a whole number: 60,000 / 420 = 142.86 gives 143. A
// delay of zero has no figure, as there is nothing to divide by.
TEST(Responsiveness, RoundTripsPerMinuteOfTheLoadedDelay) {
  struct Case {
    double ms;
    std::optional<int> rpm;
  };
  const Case cases[] = {
      {50, 1200}, {420, 143}, {7.5, 8000}, {200, 300}, {60, 1000}, {10, 6000}, {0.1, 600000}, {0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(roundTripsPerMinute(c.ms), c.rpm) << c.ms;
}

// Exactly rpmLeastProbes answers are enough and one fewer is not, in either direction. An upload
// that was not measured is left out, so its zero answers do not lower the confidence.
TEST(Responsiveness, ConfidenceIsLowWhenADirectionHadTooFewAnswers) {
  struct Case {
    int down;
    int up;
    bool upMeasured;
    const char* confidence;
  };
  const Case cases[] = {
      {rpmLeastProbes, rpmLeastProbes, true, "high"},
      {rpmLeastProbes - 1, rpmLeastProbes, true, "low"},
      {rpmLeastProbes, rpmLeastProbes - 1, true, "low"},
      {rpmLeastProbes, 0, false, "high"},  // a download-only test
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rpmConfidence(c.down, c.up, c.upMeasured), c.confidence) << c.down << " " << c.up;
  }
}

TEST(Responsiveness, EachDirectionsFigureFromItsCountedProbesLastOnTheWire) {
  ProbedTest probed;
  probed.phase(speedPhase::ping, 0, 2, 20);
  probed.phase(speedPhase::download, 2, 12, 50);
  probed.phase(speedPhase::upload, 12, 22, 400);
  SpeedResult result;
  result.Down = {90, 1, 10, "", 4};
  result.Up = Transfer{18, 1, 10, "", 2};
  settleLatency(result, probed.pings, probed.span(2, 12), probed.span(12, 22));
  EXPECT_EQ(result.Rpm, 1200);
  EXPECT_EQ(result.UpRpm, 150);
  EXPECT_EQ(result.RpmConfidence, "high");

  ProbedTest sparse;
  sparse.phase(speedPhase::ping, 0, 2, 20);
  sparse.phase(speedPhase::download, 2, 12, 50);
  sparse.phase(speedPhase::upload, 12, 22, 400);
  // Keeps the upload probes at 16.0 to 17.4 s, eight of the thirty in its counted span. The cut at
  // 17.5 lies midway between two probe times, so rounding in the times cannot shift it.
  sparse.pings.erase(std::remove_if(sparse.pings.begin(), sparse.pings.end(),
                                    [&](const LoadPing& ping) {
                                      return ping.phase == speedPhase::upload && ping.launched > sparse.at(17.5);
                                    }),
                     sparse.pings.end());
  // The same result is settled again, so the confidence has to be replaced, while 60,000 / 400 =
  // 150 still holds for the eight remaining answers.
  settleLatency(result, sparse.pings, sparse.span(2, 12), sparse.span(12, 22));
  EXPECT_EQ(result.UpRpm, 150);
  EXPECT_EQ(result.RpmConfidence, "low") << "only the upload's first counted seconds answered";
  // Encoded to text because the order of the keys is under test. If encoding fails, the empty text
  // makes the next check fail.
  const std::string wire = encodeJSON(toJson(result)).value_or("");
  EXPECT_NE(wire.find(R"("quality":{"gaming")"), std::string::npos) << wire;
  EXPECT_LT(wire.find(R"("quality":)"), wire.find(R"("rpm":1200,"upRpm":150,"rpmConfidence":"low"})")) << wire;
}

}  // namespace

