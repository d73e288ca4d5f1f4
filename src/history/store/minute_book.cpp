#include "history/store/minute_book.h"

#include "base/round.h"

#include <algorithm>
#include <cmath>

namespace {

int64_t floorDiv(int64_t value, int64_t by) { return value / by - ((value % by != 0) && (value < 0)); }

}  // namespace

MinuteRow minuteRow(const std::string& key, int64_t minute, int64_t sent, const std::vector<double>& answers) {
  MinuteRow row;
  row.key = key;
  row.minute = minute;
  row.sent = sent;
  row.received = static_cast<int64_t>(answers.size());
  if (answers.empty()) return row;
  double sum = 0;
  double steps = 0;
  for (size_t i = 0; i < answers.size(); ++i) {
    sum += answers[i];
    if (i > 0) steps += std::fabs(answers[i] - answers[i - 1]);
  }
  std::vector<double> sorted = answers;
  std::sort(sorted.begin(), sorted.end());
  // Nearest rank, as the live figures count it.
  const size_t rank = static_cast<size_t>(std::ceil(0.95 * static_cast<double>(sorted.size())));
  row.min = round1(sorted.front());
  row.max = round1(sorted.back());
  row.avg = round1(sum / static_cast<double>(answers.size()));
  row.p95 = round1(sorted[rank - 1]);
  if (answers.size() > 1) row.jitter = round1(steps / static_cast<double>(answers.size() - 1));
  return row;
}

void MinuteBook::add(const MonitorProbe& probe) {
  Track& track = tracks_[probe.key];
  track.name = probe.name;
  track.group = probe.group;
  Minute& minute = track.minutes[floorDiv(probe.atMs, 60000) * 60];
  minute.sent += 1;
  Streak& streak = track.streak;
  const auto mark = [&](int64_t endedMs, bool open) {
    const int64_t started = floorDiv(streak.firstMs, 1000);
    changed_[{probe.key, started}] = {probe.key, track.name, track.group, started, floorDiv(endedMs, 1000), open};
  };
  if (probe.failure.empty()) {
    minute.answers.push_back(probe.ms);
    if (streak.failures >= 3) {
      const bool gap = probe.atMs - streak.lastMs > longestGapSeconds * 1000;
      mark(gap ? streak.lastMs : probe.atMs, false);
    }
    streak = {};
    return;
  }
  if (probe.failure == "timeout") {
    minute.timeouts += 1;
  } else if (probe.failure == "refused") {
    minute.refused += 1;
  } else if (probe.failure == "unreach") {
    minute.unreachable += 1;
  } else if (probe.failure == "dns") {
    minute.dns += 1;
  } else {
    minute.other += 1;
  }
  if (streak.failures == 0) streak.firstMs = probe.atMs;
  streak.failures += 1;
  streak.lastMs = probe.atMs;
  if (streak.failures >= 3) mark(streak.lastMs, true);
}

BookPage MinuteBook::take(std::optional<int64_t> beforeMinute) {
  BookPage page;
  for (auto& [key, track] : tracks_) {
    auto end = beforeMinute ? track.minutes.lower_bound(*beforeMinute) : track.minutes.end();
    for (auto it = track.minutes.begin(); it != end; ++it) {
      const Minute& minute = it->second;
      MinuteRow row = minuteRow(key, it->first, minute.sent, minute.answers);
      row.name = track.name;
      row.group = track.group;
      row.timeouts = minute.timeouts;
      row.refused = minute.refused;
      row.unreachable = minute.unreachable;
      row.other = minute.other;
      row.dns = minute.dns;
      page.rows.push_back(std::move(row));
    }
    track.minutes.erase(track.minutes.begin(), end);
  }
  for (auto& [id, outage] : changed_) page.outages.push_back(std::move(outage));
  changed_.clear();
  return page;
}
