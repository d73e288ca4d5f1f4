/*
 * Turns 2-second buckets into incidents and tells, where it can, which part of the line failed.
 * IncidentRules::add takes the game's buckets in index order, has trigger and clean judge each
 * one, and opens, extends or closes the last span. Separately, attributeIncident asks
 * seriesFailing about the other series over a stretch, and that works on the totals of figuresOf.
 * Only an IncidentRules object keeps state between calls.
 */
#include "lab/watch_rules.h"

#include "base/round.h"

#include <algorithm>

namespace {

constexpr size_t lossWindow = 15;     // 30 s of buckets
constexpr double lossLimit = 2;       // % over the window
constexpr int64_t slowBuckets = 5;    // 10 s above the playable limit
// Has to stay longer than lossWindow: when an incident closes, its losses have then left the
// window and cannot open a new one.
constexpr int64_t calmBuckets = 30;   // 60 s clean ends an incident
constexpr size_t baselineBuckets = 30;

bool seriesFailed(const std::array<SeriesView, watchSeriesCount>& series, WatchSeries which, size_t from, size_t to) {
  const SeriesView& view = series[static_cast<size_t>(which)];
  return view.usable && seriesFailing(*view.buckets, from, to);
}

bool seriesUsable(const std::array<SeriesView, watchSeriesCount>& series, WatchSeries which) {
  return series[static_cast<size_t>(which)].usable;
}

}  // namespace

double WatchBucket::average() const {
  const int64_t answered = N - Lost;
  return answered > 0 ? Sum / static_cast<double>(answered) : 0;
}

const char* seriesWord(WatchSeries series) {
  static const std::array<const char*, watchSeriesCount> words = {"game", "beacon", "gateway",
                                                                  "access", "ir", "intl"};
  return words[static_cast<size_t>(series)];
}

SeriesFigures figuresOf(const std::vector<WatchBucket>& buckets, size_t from, size_t to) {
  SeriesFigures figures;
  double sum = 0;
  for (size_t i = from; i <= to && i < buckets.size(); ++i) {
    const WatchBucket& bucket = buckets[i];
    figures.Sent += bucket.N;
    figures.Lost += bucket.Lost;
    figures.Spikes += bucket.Spk;
    figures.Drops += bucket.Drops;
    figures.Max = std::max(figures.Max, bucket.Max);
    figures.LongestOut = std::max(figures.LongestOut, bucket.OutMs);
    sum += bucket.Sum;
  }
  const int64_t answered = figures.Sent - figures.Lost;
  if (figures.Sent > 0) figures.Loss = round1(static_cast<double>(figures.Lost) * 100 / static_cast<double>(figures.Sent));
  if (answered > 0) figures.Avg = round1(sum / static_cast<double>(answered));
  figures.Max = round1(figures.Max);
  return figures;
}

bool seriesFailing(const std::vector<WatchBucket>& buckets, size_t from, size_t to) {
  const SeriesFigures during = figuresOf(buckets, from, to);
  // Over a long incident a router's odd lost echo is noise, not a failure.
  const bool lossy = during.Lost >= 2 && during.Loss >= lossLimit;
  // Two losses among 200 probes are 1 % and pass, two among 100 fail. The last test catches a lone
  // probe that was lost.
  if (during.Drops > 0 || lossy || (during.Sent > 0 && during.Lost == during.Sent)) return true;
  // With no bucket before the stretch there is nothing to compare, and from - 1 below would wrap
  // around.
  if (from == 0 || during.Avg == 0) return false;
  // From bucket 50 the baseline is 20 to 49. Both limits must be passed: 30 ms to 60 ms doubles
  // but adds only 30, while 60 ms to 110 ms exceeds both 108 and 100.
  const SeriesFigures before = figuresOf(buckets, from > baselineBuckets ? from - baselineBuckets : 0, from - 1);
  // The spike rule of the timeline, applied to the stretch as a whole.
  return before.Avg > 0 && during.Avg > 1.8 * before.Avg && during.Avg > before.Avg + 40;
}

std::string attributeIncident(const std::array<SeriesView, watchSeriesCount>& series, size_t from, size_t to) {
  const bool routers = seriesUsable(series, WatchSeries::gateway) || seriesUsable(series, WatchSeries::access);
  const bool irFails = seriesFailed(series, WatchSeries::ir, from, to);
  const bool intlFails = seriesFailed(series, WatchSeries::intl, from, to);
  // The nearest hop is asked first: a broken gateway also spoils what lies beyond it, so asking
  // later would blame the wrong part.
  if (seriesFailed(series, WatchSeries::gateway, from, to)) return "own";
  if (seriesFailed(series, WatchSeries::access, from, to)) return "access";
  // A reference failing with no router to ask could be any side of the line.
  if ((irFails || intlFails) && !routers) return "unknown";
  if (irFails) return "provider";
  // seriesFailed is also false for an unusable series, so ir must be known to answer before the
  // fault is placed abroad.
  if (intlFails) return seriesUsable(series, WatchSeries::ir) ? "international" : "unknown";
  if (seriesUsable(series, WatchSeries::ir) && seriesUsable(series, WatchSeries::intl)) return "server";
  return "unknown";
}

void writeJson(JsonOut& out, const SeriesFigures& figures) {
  out.beginObject();
  out.key("sent").value(figures.Sent);
  out.key("lost").value(figures.Lost);
  out.key("loss").value(figures.Loss);
  out.key("avg").value(figures.Avg);
  out.key("max").value(figures.Max);
  out.key("spikes").value(figures.Spikes);
  out.key("drops").value(figures.Drops);
  out.key("longestOut").value(figures.LongestOut);
  out.endObject();
}

bool IncidentRules::clean(const WatchBucket& bucket) const {
  // An average exactly at the limit is neither clean here nor slow in trigger.
  return bucket.Lost == 0 && bucket.Drops == 0 && bucket.average() < limit_;
}

std::optional<size_t> IncidentRules::trigger(size_t index, const WatchBucket& bucket) {
  // At index 20 the buckets from 6 on stay. The one just added is never dropped, so front() always
  // exists.
  window_.emplace_back(index, bucket);
  while (window_.front().first + lossWindow <= index) window_.pop_front();
  const bool slow = bucket.N > bucket.Lost && bucket.average() > limit_;
  slowRun_ = slow ? slowRun_ + 1 : 0;

  if (bucket.Drops > 0) return index;
  // Slow buckets 5 to 9 give 9 + 1 - 5 = 5, the start of the run.
  if (slowRun_ >= slowBuckets) return index + 1 - static_cast<size_t>(slowBuckets);
  int64_t sent = 0;
  int64_t lost = 0;
  std::optional<size_t> firstLoss;
  for (const auto& [at, held] : window_) {
    sent += held.N;
    lost += held.Lost;
    if (held.Lost > 0 && !firstLoss) firstLoss = at;
  }
  // Loss is judged over a whole 30 s: one early loss is no 25 % of a bucket.
  const bool fullWindow = index + 1 >= lossWindow;
  if (fullWindow && sent > 0 && static_cast<double>(lost) * 100 >= lossLimit * static_cast<double>(sent)) {
    return firstLoss;
  }
  return std::nullopt;
}

void IncidentRules::add(size_t index, const WatchBucket& bucket) {
  // A gap (the machine asleep, the probe loop held up) is neither clean nor failing.
  if (bucket.N == 0) return;
  // Called even while a span is open, because it also keeps window_ and slowRun_ up to date.
  const std::optional<size_t> first = trigger(index, bucket);
  const bool isClean = clean(bucket);
  cleanRun_ = isClean ? cleanRun_ + 1 : 0;
  if (!isClean) lastUnclean_ = index;

  Span* open = !spans_.empty() && spans_.back().Open ? &spans_.back() : nullptr;
  if (open) {
    if (!isClean) open->Last = index;
    if (cleanRun_ >= calmBuckets) open->Open = false;
    return;
  }
  if (!first) return;
  // A clean bucket can open a span: with enough loss at 3 and 9, bucket 14 completes the window
  // and the span is 3 to 9.
  spans_.push_back(Span{*first, std::max(*first, lastUnclean_), true});
}
