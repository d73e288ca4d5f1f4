#include "app/run_records.h"

#include "lab/best_server.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

template <typename Run>
std::string encoded(const Run& run) {
  JsonOut out;
  writeJson(out, run);
  return out.text();
}

int gradeRank(const std::string& grade) {
  static const std::vector<std::string> order = {"stable", "ok", "unstable", "broken"};
  const auto it = std::find(order.begin(), order.end(), grade);
  return static_cast<int>(it - order.begin());
}

}  // namespace

std::string figure(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  std::string out = text;
  if (out.size() > 2 && out.ends_with(".0")) out.resize(out.size() - 2);
  return out;
}

RunRecord runRecord(const GameRun& run, int64_t now) {
  RunRecord record{"game", run.Game, run.Started > 0 ? run.Started : now, now, run.Stopped, "", encoded(run)};
  const GResult* best = bestServer(run.Servers);
  if (!run.Error.empty()) {
    record.summary = "error: " + run.Error;
  } else if (best == nullptr) {
    record.summary = "no answer";
  } else {
    record.summary = best->region.Name + " " + figure(best->Avg) + " ms";
    if (!best->Grade.empty()) record.summary += " " + best->Grade;
  }
  return record;
}

RunRecord runRecord(const PreRun& run, int64_t now) {
  RunRecord record{"precheck", run.Game, run.Started > 0 ? run.Started : now, now, run.Stopped, "", encoded(run)};
  // Verdicts by how many regions have each, the commonest first.
  std::map<std::string, int> counts;
  for (const auto& server : run.Servers) {
    if (!server->Verdict.empty()) counts[server->Verdict] += 1;
  }
  std::vector<std::pair<std::string, int>> order(counts.begin(), counts.end());
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [verdict, count] : order) {
    if (!record.summary.empty()) record.summary += " · ";
    record.summary += verdict + " " + std::to_string(count);
  }
  if (!run.Error.empty()) record.summary = "error: " + run.Error;
  if (record.summary.empty()) record.summary = "no verdict";
  return record;
}

RunRecord runRecord(const StabRun& run, int64_t now) {
  RunRecord record{"stability", run.Game, run.Started > 0 ? run.Started : now, now, run.Stopped, "", encoded(run)};
  // The page's order: probed first, then grade, score and average.
  const StabRes* best = nullptr;
  const auto better = [](const StabRes& a, const StabRes& b) {
    if (gradeRank(a.Grade) != gradeRank(b.Grade)) return gradeRank(a.Grade) < gradeRank(b.Grade);
    if (a.Score != b.Score) return a.Score > b.Score;
    return a.Avg < b.Avg;
  };
  for (const auto& server : run.Servers) {
    if (server->Sent > 0 && (best == nullptr || better(*server, *best))) best = server.get();
  }
  if (!run.Error.empty()) {
    record.summary = "error: " + run.Error;
  } else if (best == nullptr) {
    record.summary = "nothing measured";
  } else {
    record.summary = best->region.Name + " " + (best->Grade.empty() ? "ungraded" : best->Grade) + " " +
                     figure(best->Avg) + " ms";
  }
  return record;
}

RunRecord runRecord(const RouteRun& run, int64_t now) {
  RunRecord record{"route", run.Game, run.Started > 0 ? run.Started : now, now, run.Stopped, "", encoded(run)};
  int64_t hops = 0;
  for (const Hop& hop : run.Hops) {
    if (hop.Recv > 0) hops = hop.TTL;
  }
  const std::string name = run.Name.empty() ? run.Code : run.Name;
  if (!run.Error.empty()) {
    record.summary = name + ": error: " + run.Error;
  } else {
    record.summary = name + ": " + std::to_string(hops) + " hops to " + run.Target + ", " +
                     (run.Reached ? "reached" : "not reached");
  }
  return record;
}

RunRecord runRecord(const SpeedResult& result, int64_t started, int64_t now) {
  RunRecord record{"speed", "", started, now, result.Stopped, "", encodeJSON(toJson(result)).value_or("{}")};
  if (!result.Down.Error.empty()) {
    record.summary = result.Server + ": error: " + result.Down.Error;
  } else {
    record.summary = result.Server + ": " + figure(result.Down.Mbps) + " Mbit/s";
  }
  if (result.Up && result.Up->Error.empty()) record.summary += ", up " + figure(result.Up->Mbps) + " Mbit/s";
  if (result.Load && result.Uncertain.empty()) record.summary += ", grade " + result.Load->Grade;
  return record;
}
