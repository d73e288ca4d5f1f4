#include "lab/hop_stats.h"

#include "base/round.h"
#include "net/icmp_probe.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct Range {
  uint32_t network;  // host byte order
  uint32_t mask;
};

Range range(uint32_t a, uint32_t b, int prefix) {
  return {(a << 24) | (b << 16), prefix == 0 ? 0 : ~uint32_t{0} << (32 - prefix)};
}

const std::vector<Range>& privateRanges() {
  static const std::vector<Range> ranges = {
      range(10, 0, 8), range(172, 16, 12), range(192, 168, 16), range(100, 64, 10), range(169, 254, 16),
  };
  return ranges;
}

// parseIpv4 gives network byte order: the first octet is the first byte in memory.
uint32_t hostOrder(uint32_t network) {
  unsigned char octets[4];
  std::memcpy(octets, &network, sizeof octets);
  return (uint32_t{octets[0]} << 24) | (uint32_t{octets[1]} << 16) | (uint32_t{octets[2]} << 8) | octets[3];
}

}  // namespace

bool isPrivate(const std::string& address) {
  const auto parsed = parseIpv4(address);
  if (!parsed) return false;
  const uint32_t value = hostOrder(*parsed);
  for (const Range& each : privateRanges()) {
    if ((value & each.mask) == each.network) return true;
  }
  return false;
}

void hopStats(Hop& hop) {
  const auto sent = static_cast<double>(std::max<int64_t>(hop.Sent, 1));
  hop.Loss = round1(100.0 * static_cast<double>(hop.Sent - hop.Recv) / sent);

  // On a tie the shown address stays as it was, so the page does not flip between rounds.
  int64_t most = 0;
  for (const auto& [address, count] : hop.ips) most = std::max(most, count);
  const auto shown = hop.ips.find(hop.IP);
  if (shown == hop.ips.end() || shown->second < most) {
    hop.IP.clear();
    for (const auto& [address, count] : hop.ips) {
      if (count == most) {
        hop.IP = address;
        break;
      }
    }
  }
  hop.Private = !hop.IP.empty() && isPrivate(hop.IP);

  if (hop.samples.empty()) return;
  double sum = 0;
  double steps = 0;
  double best = hop.samples.front();
  double worst = hop.samples.front();
  for (size_t k = 0; k < hop.samples.size(); ++k) {
    const double sample = hop.samples[k];
    sum += sample;
    best = std::min(best, sample);
    worst = std::max(worst, sample);
    if (k > 0) steps += std::abs(sample - hop.samples[k - 1]);
  }
  const auto n = static_cast<double>(hop.samples.size());
  hop.Avg = round1(sum / n);
  hop.Best = round1(best);
  hop.Worst = round1(worst);
  if (hop.samples.size() > 1) hop.Jitter = round1(steps / (n - 1));
}

void writeJson(JsonOut& out, const Hop& hop) {
  out.beginObject();
  out.key("ttl").value(hop.TTL);
  out.key("ip").value(hop.IP);
  out.key("host").value(hop.Host);
  out.key("private").value(hop.Private);
  out.key("sent").value(hop.Sent);
  out.key("recv").value(hop.Recv);
  out.key("loss").value(hop.Loss);
  out.key("last").value(hop.Last);
  out.key("avg").value(hop.Avg);
  out.key("best").value(hop.Best);
  out.key("worst").value(hop.Worst);
  out.key("jitter").value(hop.Jitter);
  out.key("dest").value(hop.Dest);
  out.endObject();
}
