#include "lab/stab_score.h"

#include "base/round.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr size_t medianWindow = 200;

std::string grade(const StabRes& res, double w) {
  if (res.Loss >= 25 || res.LongestOut >= 5000) return "broken";
  if (res.Loss < 0.5 && res.Drops == 0 && static_cast<double>(res.Spikes) / w < 2) return "stable";
  if (res.Loss < 2 && static_cast<double>(res.Drops) / w < 0.4 && res.LongestOut < 2000) return "ok";
  return "unstable";
}

}  // namespace

double median(const std::vector<double>& values) {
  const size_t kept = std::min(values.size(), medianWindow);
  std::vector<double> recent(values.end() - static_cast<std::ptrdiff_t>(kept), values.end());
  std::sort(recent.begin(), recent.end());
  return recent[kept / 2];
}

bool isSpike(const std::vector<double>& samples, double ms) {
  if (samples.size() < 8) return false;
  const double m = median(samples);
  return ms > 1.8 * m && ms > m + 40;
}

size_t bucketIndex(SteadyClock::time_point start, SteadyClock::time_point t0) {
  return static_cast<size_t>((t0 - start) / timelineBucket);
}

void stabScore(StabRes& res) {
  res.Loss = round1(static_cast<double>(res.Lost) / static_cast<double>(std::max<int64_t>(res.Sent, 1)) * 100);
  const std::vector<double>& samples = res.samples;
  if (samples.empty()) {
    // A handful of lost probes is no verdict yet.
    if (res.Sent >= 5) {
      res.Grade = "broken";
      res.Score = 0;
    }
    return;
  }
  double sum = 0;
  double steps = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    sum += samples[i];
    if (i > 0) steps += std::abs(samples[i] - samples[i - 1]);
  }
  const auto n = static_cast<double>(samples.size());
  res.Avg = round1(sum / n);
  res.Med = round1(median(samples));
  if (samples.size() >= 2) res.Jitter = round1(steps / (n - 1));

  // The test's length so far in minutes: drops and spikes count as rates.
  const double w = std::max(0.25, static_cast<double>(res.Buckets.size()) / 30);
  const double raw = 100 - 6 * res.Loss - 25 * static_cast<double>(res.Drops) / w -
                     3 * static_cast<double>(res.Spikes) / w - 0.8 * res.Jitter -
                     static_cast<double>(res.LongestOut) / 200;
  res.Score = static_cast<int64_t>(std::trunc(std::clamp(raw, 0.0, 100.0)));
  res.Grade = grade(res, w);
}

void writeJson(JsonOut& out, const StabRes& res) {
  out.beginObject();
  const Json region = toJson(res.region);
  for (const auto& [key, value] : region.items()) out.key(key).value(value);
  out.key("ip").value(res.IP);
  out.key("via").value(res.Via);
  out.key("state").value(stateWord(res.State));
  out.key("sent").value(res.Sent);
  out.key("lost").value(res.Lost);
  out.key("loss").value(res.Loss);
  out.key("avg").value(res.Avg);
  out.key("med").value(res.Med);
  out.key("jitter").value(res.Jitter);
  out.key("spikes").value(res.Spikes);
  out.key("drops").value(res.Drops);
  out.key("longestOut").value(res.LongestOut);
  out.key("buckets");
  if (res.Buckets.empty()) {
    out.null();
  } else {
    out.beginArray();
    for (const Bucket& bucket : res.Buckets) {
      out.beginObject();
      out.key("n").value(bucket.N);
      out.key("l").value(bucket.Lost);
      out.key("m").value(bucket.Max);
      out.key("s").value(bucket.Spk);
      out.endObject();
    }
    out.endArray();
  }
  out.key("grade").value(res.Grade);
  out.key("score").value(res.Score);
  if (!res.Error.empty()) out.key("error").value(res.Error);
  out.endObject();
}
