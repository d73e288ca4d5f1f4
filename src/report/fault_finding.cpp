/*
 * Turns per-minute group counts into a verdict on where the trouble lies and the figures behind
 * it. findFault cuts the rows into runs of equal time, gives each run one pattern through
 * patternOf, and takes the commonest pattern as the verdict. It then finds the worst hour and sums
 * the groups twice, over the period and over that hour. The rows must come ordered by time, since
 * equal times are recognised only when they are adjacent. outageTotal works apart from this, on
 * outage spans alone.
 */
#include "report/fault_finding.h"

#include <algorithm>

namespace {

const std::vector<std::string> groupOrder = {"ir", "intl", "game", "custom"};

// A group outside the list gets the list's length, 4, and so sorts behind the known ones.
int groupRank(const std::string& group) {
  const auto it = std::find(groupOrder.begin(), groupOrder.end(), group);
  return static_cast<int>(it - groupOrder.begin());
}

// A group fails a minute when at least half of its hosts did.
bool groupFails(const GroupMinute& minute) { return minute.failing > 0 && minute.failing * 2 >= minute.hosts; }

// The tests run from the most specific to the most general and the first match wins, so their
// order is part of the result.
FaultPlace patternOf(const std::vector<const GroupMinute*>& groups) {
  int failingHosts = 0;
  int hosts = 0;
  int64_t lost = 0;
  int64_t dns = 0;
  for (const GroupMinute* g : groups) {
    failingHosts += g->failing;
    hosts += g->hosts;
    lost += g->sent - g->received;
    dns += g->dns;
  }
  if (failingHosts == 0) return FaultPlace::none;
  // Lookups must make up more than half of the losses: with 10 lost, 6 failed lookups give dns,
  // while 5 go on to the tests below.
  if (dns * 2 > lost) return FaultPlace::dns;
  // With a single host monitored, its failure says nothing about the others, so it falls through
  // and ends as own.
  if (failingHosts == 1 && hosts > 1) return FaultPlace::oneHost;
  // An absent group gives nullopt, which equals neither true nor false. The comparisons below can
  // thus tell "not monitored" from "answering".
  const auto state = [&](const std::string& name) -> std::optional<bool> {
    for (const GroupMinute* g : groups) {
      if (g->group == name) return groupFails(*g);
    }
    return std::nullopt;
  };
  // A failing host exists by now, so the list is not empty and all_of cannot succeed on nothing.
  // Hosts that still answer do not prevent this result: ir with 1 of 2 failing and intl with 2 of
  // 2 is own.
  if (std::all_of(groups.begin(), groups.end(), [](const GroupMinute* g) { return groupFails(*g); })) {
    return FaultPlace::own;
  }
  const auto ir = state("ir");
  const auto intl = state("intl");
  const auto game = state("game");
  // Game servers often sit abroad too: they may fail with the international hosts or not.
  if (ir == false && intl == true) return FaultPlace::international;
  // Iranian hosts may be absent here, but international hosts must be present and answering, or
  // nothing shows that the trouble is limited to games.
  if (ir != true && intl == false && game == true) return FaultPlace::game;
  return FaultPlace::mixed;
}

// A negative hour takes every row; otherwise only rows of that local hour count, from whichever
// day they come.
std::vector<GroupFigures> figuresOf(const std::vector<GroupMinute>& minutes, int hour) {
  std::map<std::string, GroupFigures> byGroup;
  std::map<std::string, std::pair<double, int64_t>> latency;  // weighted sum, weight
  for (const GroupMinute& minute : minutes) {
    if (hour >= 0 && minute.hour != hour) continue;
    GroupFigures& figures = byGroup[minute.group];
    figures.group = minute.group;
    figures.sent += minute.sent;
    figures.received += minute.received;
    if (minute.avgMs && minute.received > 0) {
      // Averages are weighted by replies, so a minute with few replies counts for little: 10 ms
      // over 30 replies and 40 ms over 10 give 700 / 40 = 17.5 ms, not 25.
      latency[minute.group].first += *minute.avgMs * static_cast<double>(minute.received);
      latency[minute.group].second += minute.received;
    }
  }
  std::vector<GroupFigures> out;
  for (auto& [group, figures] : byGroup) {
    // A group without any reply has no entry yet; the lookup creates one with weight 0, and avgMs
    // stays empty.
    const auto& [sum, weight] = latency[group];
    if (weight > 0) figures.avgMs = sum / static_cast<double>(weight);
    out.push_back(figures);
  }
  // The map yields groups by name, and the stable sort keeps that order among groups of equal
  // rank.
  std::stable_sort(out.begin(), out.end(), [](const GroupFigures& a, const GroupFigures& b) {
    return groupRank(a.group) < groupRank(b.group);
  });
  return out;
}

// The same hour of different days is pooled, so the result is an hour of day and not one
// particular hour of the period.
int worstHourOf(const std::vector<GroupMinute>& minutes) {
  struct Hour {
    int64_t sent = 0;
    int64_t received = 0;
    double latency = 0;
    int64_t weight = 0;
  };
  std::map<int, Hour> hours;
  for (const GroupMinute& minute : minutes) {
    Hour& hour = hours[minute.hour];
    hour.sent += minute.sent;
    hour.received += minute.received;
    if (minute.avgMs && minute.received > 0) {
      hour.latency += *minute.avgMs * static_cast<double>(minute.received);
      hour.weight += minute.received;
    }
  }
  int worst = -1;
  // Starting below zero lets the first hour with attempts win even when it lost nothing.
  double worstLoss = -1;
  double worstAvg = -1;
  for (const auto& [index, hour] : hours) {
    if (hour.sent == 0) continue;
    const double loss = static_cast<double>(hour.sent - hour.received) / static_cast<double>(hour.sent);
    const double avg = hour.weight > 0 ? hour.latency / static_cast<double>(hour.weight) : 0;
    // Equal loss is decided by the higher average; if that is equal too, the earlier hour stays.
    if (loss > worstLoss || (loss == worstLoss && avg > worstAvg)) {
      worst = index;
      worstLoss = loss;
      worstAvg = avg;
    }
  }
  return worst;
}

}  // namespace

std::optional<double> GroupFigures::lossPercent() const {
  if (sent <= 0) return std::nullopt;
  return static_cast<double>(sent - received) * 100 / static_cast<double>(sent);
}

Finding findFault(const std::vector<GroupMinute>& minutes) {
  Finding finding;
  std::map<std::string, int> lonelyHosts;
  for (size_t i = 0; i < minutes.size();) {
    std::vector<const GroupMinute*> groups;
    size_t j = i;
    // The pointers refer into minutes, which must stay unchanged while they are in use.
    for (; j < minutes.size() && minutes[j].t == minutes[i].t; ++j) groups.push_back(&minutes[j]);
    i = j;
    const FaultPlace place = patternOf(groups);
    if (place == FaultPlace::none) continue;
    finding.minutes[place] += 1;
    if (place == FaultPlace::oneHost) {
      for (const GroupMinute* g : groups) {
        // This pattern means exactly one failing host over all groups, so failingName is that
        // host.
        if (g->failing > 0) lonelyHosts[g->failingName] += 1;
      }
    }
  }
  int most = 0;
  for (const auto& [place, count] : finding.minutes) {
    // The largest count wins even without a majority: own 4, dns 3, mixed 3 gives own. On a tie
    // the place declared first in the enum stays.
    if (count > most) {
      most = count;
      finding.place = place;
    }
  }
  if (finding.place == FaultPlace::oneHost) {
    // Each oneHost minute added a name above, so the map is not empty and the result can be
    // dereferenced.
    finding.host = std::max_element(lonelyHosts.begin(), lonelyHosts.end(), [](const auto& a, const auto& b) {
                     return a.second < b.second;
                   })->first;
  }
  finding.worstHour = worstHourOf(minutes);
  finding.period = figuresOf(minutes, -1);
  if (finding.worstHour >= 0) finding.worst = figuresOf(minutes, finding.worstHour);
  return finding;
}

OutageTotal outageTotal(const std::vector<ReportOutage>& outages, int64_t from, int64_t to) {
  std::vector<std::pair<int64_t, int64_t>> spans;
  for (const ReportOutage& outage : outages) {
    const int64_t start = std::max(outage.start, from);
    const int64_t end = std::min(outage.end, to);
    // An outage clipped to zero length is kept: it adds to the count but no seconds.
    if (end >= start) spans.emplace_back(start, end);
  }
  std::sort(spans.begin(), spans.end());
  OutageTotal total;
  int64_t runEnd = 0;
  for (size_t i = 0; i < spans.size(); ++i) {
    // Only a gap starts a new outage. Spans 10-20 and 20-30 touch and count as one of 20 seconds.
    // This relies on the sort by start.
    if (i == 0 || spans[i].first > runEnd) {
      total.count += 1;
      total.seconds += spans[i].second - spans[i].first;
      runEnd = spans[i].second;
    } else if (spans[i].second > runEnd) {
      // Only the part beyond the current run is added: after 10-20, the span 15-30 adds 10
      // seconds, so shared time is not counted twice.
      total.seconds += spans[i].second - runEnd;
      runEnd = spans[i].second;
    }
  }
  return total;
}
