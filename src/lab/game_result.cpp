#include "lab/game_result.h"

#include "base/round.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

double baseScore(double avg, double a, double b, double c) {
  if (avg <= a) return 100 - (avg / a) * 10;
  if (avg <= b) return 90 - ((avg - a) / (b - a)) * 20;
  if (avg <= c) return 70 - ((avg - b) / (c - b)) * 30;
  return 40 - std::min(40.0, (avg - c) / 5);
}

std::string grade(double avg, double loss, double jitter, double a, double b, double c) {
  if (avg <= a && loss < 1 && jitter < 6) return "excellent";
  if (avg <= b && loss < 3 && jitter < 15) return "good";
  if (avg <= c && loss < 8) return "playable";
  return "bad";
}

}  // namespace

void gameStats(GResult& result, const std::vector<double>& successes, double a, double b, double c) {
  const int n = static_cast<int>(successes.size());
  result.Recv = n;
  result.Loss = round1(100.0 * (result.Sent - n) / std::max(result.Sent, 1));
  if (n == 0) {
    result.Grade = "unreachable";
    result.Score = 0;
    return;
  }
  double sum = 0;
  double smallest = std::numeric_limits<double>::max();
  double largest = 0;
  double steps = 0;
  for (int k = 0; k < n; ++k) {
    sum += successes[k];
    smallest = std::min(smallest, successes[k]);
    largest = std::max(largest, successes[k]);
    if (k > 0) steps += std::abs(successes[k] - successes[k - 1]);
  }
  result.Avg = round1(sum / n);
  result.Min = round1(smallest);
  result.Max = round1(largest);
  if (n > 1) result.Jitter = round1(steps / (n - 1));

  std::vector<double> sorted = successes;
  std::sort(sorted.begin(), sorted.end());
  // The ceiling of 0.95 n in whole numbers, so that 20 answers give the 19th.
  const int k = (95 * n + 99) / 100;
  result.P95 = round1(sorted[k - 1]);

  const double score = baseScore(result.Avg, a, b, c) - result.Jitter - 5 * result.Loss;
  result.Score = static_cast<int>(std::trunc(std::max(0.0, std::min(100.0, score))));
  result.Grade = grade(result.Avg, result.Loss, result.Jitter, a, b, c);
}

void writeJson(JsonOut& out, const GResult& result) {
  out.beginObject();
  const Json region = toJson(result.region);
  for (const auto& [key, value] : region.items()) out.key(key).value(value);
  out.key("ip").value(result.IP);
  out.key("via").value(result.Via);
  out.key("state").value(stateWord(result.State));
  out.key("sent").value(result.Sent);
  out.key("recv").value(result.Recv);
  out.key("timeouts").value(result.Timeouts);
  out.key("refused").value(result.Refused);
  out.key("unreach").value(result.Unreach);
  out.key("last").value(result.Last);
  out.key("min").value(result.Min);
  out.key("max").value(result.Max);
  out.key("avg").value(result.Avg);
  out.key("jitter").value(result.Jitter);
  out.key("p95").value(result.P95);
  out.key("loss").value(result.Loss);
  out.key("score").value(result.Score);
  out.key("grade").value(result.Grade);
  out.key("samples");
  if (result.Samples.empty()) {
    out.null();
  } else {
    out.beginArray();
    for (double sample : result.Samples) out.value(sample);
    out.endArray();
  }
  out.endObject();
}
