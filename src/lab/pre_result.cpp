/*
 * Turns probe outcomes into running figures for one path, and the figures of a region's two paths
 * into one verdict word. The figures are brought up to date with each counted probe, so they can
 * be written out in the middle of a run. The verdict tests run in a fixed order, and later ones
 * rely on the cases that earlier ones have taken. Nothing here locks, so callers sharing a record
 * between threads must guard it.
 */
#include "lab/pre_result.h"

#include "base/round.h"

#include <cmath>

void ProbeStat::add(const ProbeError& failure, double rtt) {
  if (ownFailure(failure)) return;  // this program's shortage, not the network's
  ++Sent;
  if (failure) {
    const std::string kind = classify(failure);
    if (kind == "refused") {
      ++Refused;
    } else if (kind == "unreach") {
      ++Unreach;
      // The first ProbeErr record in the chain of causes decides; if it names no sender, From
      // keeps the earlier one.
      for (ProbeError layer = failure; layer; layer = layer.cause()) {
        const ProbeErr* record = layer.probeErr();
        if (!record) continue;
        if (!record->From.empty()) From = record->From;
        break;
      }
    } else {
      ++Timeout;
    }
    // Counted once, at the third failure: five losses in a row are still one outage.
    if (++streak == 3) ++Outages;
  } else {
    streak = 0;
    // Compares with the last answered probe, passing over losses between. Answers of 20, 26 and 23
    // ms sum to 6 + 3 = 9, and over two gaps give a jitter of 4.5.
    if (Recv > 0) jit += std::abs(rtt - prev);
    prev = rtt;
    ++Recv;
    sum += rtt;
    Avg = round1(sum / static_cast<double>(Recv));
    if (Recv > 1) Jitter = round1(jit / static_cast<double>(Recv - 1));
  }
  Loss = round1(static_cast<double>(Sent - Recv) / static_cast<double>(Sent) * 100);
}

bool rejectedMostly(const ProbeStat& stat) {
  const int64_t rejected = stat.Unreach + stat.Refused;
  // With 10 sent, 2 answered and 4 refused, the 8 lost are not more than 2 * 4, so this holds;
  // with 3 refused it does not.
  return rejected >= 3 && stat.Sent - stat.Recv <= 2 * rejected;
}

bool rejected(const ProbeStat& stat) { return rejectedMostly(stat) && 2 * stat.Recv < stat.Sent; }

std::string preVerdict(const PreRes& result) {
  const ProbeStat& udp = result.UDP;
  const ProbeStat& base = result.Base;
  const bool baseGood = base.Recv >= 1 && base.Loss < 10;
  const bool udpProbed = !udp.NA && udp.Error.empty();
  if (udpProbed && rejected(udp)) return "rejected";
  if (rejected(base)) return "rejected";
  // Without its base path a region is judged by the UDP path alone, and only
  // when that answered.
  if (!base.Error.empty() && !(udpProbed && udp.Recv > 0)) return "no_icmp";
  // An error on the base path has already returned above, so its counters can be relied on here.
  if (!udp.Error.empty()) return base.Sent > 0 && base.Recv == 0 ? "unreachable" : "udp_unknown";
  if (udp.NA) {
    if (base.Recv == 0) return "unreachable";
    if (base.Loss >= 3 || base.Outages > 0) return "unstable";
    return "ok_noudp";
  }
  if (udp.Recv == 0) return base.Recv == 0 ? "unreachable" : "udp_blocked";
  if (udp.Loss >= 40 && baseGood) return "udp_blocked";
  if (udp.Loss < 3 && udp.Outages == 0) return "ready";
  // UDP loss of 8 against a base loss of 1 puts the blame on UDP; against 7 the whole path counts
  // as unstable.
  if (baseGood && udp.Loss > base.Loss + 2) return "udp_unstable";
  return "unstable";
}

void writeJson(JsonOut& out, const ProbeStat& stat) {
  out.beginObject();
  out.key("sent").value(stat.Sent);
  out.key("recv").value(stat.Recv);
  out.key("loss").value(stat.Loss);
  out.key("avg").value(stat.Avg);
  out.key("jitter").value(stat.Jitter);
  out.key("outages").value(stat.Outages);
  out.key("timeout").value(stat.Timeout);
  out.key("refused").value(stat.Refused);
  out.key("unreach").value(stat.Unreach);
  if (!stat.From.empty()) out.key("from").value(stat.From);
  out.key("na").value(stat.NA);
  if (!stat.Error.empty()) out.key("error").value(stat.Error);
  out.endObject();
}

void writeJson(JsonOut& out, const PreRes& result) {
  out.beginObject();
  const Json region = toJson(result.region);
  for (const auto& [key, value] : region.items()) out.key(key).value(value);
  out.key("state").value(stateWord(result.State));
  out.key("udp");
  writeJson(out, result.UDP);
  out.key("base");
  writeJson(out, result.Base);
  out.key("baseVia").value(result.BaseVia);
  out.key("verdict").value(result.Verdict);
  out.endObject();
}
