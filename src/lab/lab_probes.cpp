#include "lab/lab_probes.h"

#include "demo/demo_tables.h"

std::string probeWord(const std::string& method) { return method == "tcp" ? "TCP" : "ICMP"; }

std::string LabProbes::address(std::stop_token token, const std::string& host,
                               std::chrono::milliseconds limit) const {
  if (demo.on) return demoAddress;
  if (isIpLiteral(host)) return host;
  return preferIpv4(resolver->lookup(host, limit, token).addresses);
}

PingResult LabProbes::ping(const Region& region, const std::string& ip, bool tcp,
                           std::chrono::nanoseconds timeout) const {
  if (demo.on) return demo.ping(region);
  if (tcp) return tcpPing(ip, region.Port, timeout);
  return icmpPing(ip, timeout);
}
