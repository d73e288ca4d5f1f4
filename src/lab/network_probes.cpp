/*
 * Adapts a set of network functions to the probe set that the lab engines call. The address and
 * beacon closures keep the bare resolver pointer, so the resolver must outlive every copy of the
 * returned set.
 */
#include "lab/network_probes.h"

#include "lab/udp_beacon.h"

LabProbes networkProbes(NetworkProbes network) {
  LabProbes probes;
  Resolver* resolver = network.resolver;
  probes.address = [resolver](const std::string& host, std::chrono::milliseconds limit, std::stop_token token) {
    // A literal address is returned as it stands, without touching the resolver, the limit or the
    // token.
    if (isIpLiteral(host)) return host;
    // The first IPv4 address, or the first of any.
    return preferIpv4(resolver->lookup(host, limit, token).addresses);
  };
  probes.ping = [tcpPing = network.tcpPing, icmpPing = network.icmpPing](
                    const Region& region, const std::string& ip, ProbeMethod method,
                    std::chrono::nanoseconds timeout) {
    // Only the TCP path uses the region's port; any other method is sent as an echo to the address
    // alone.
    if (method == ProbeMethod::tcp) return tcpPing(ip, region.Port, timeout);
    return icmpPing(ip, timeout);
  };
  probes.stabPing = probes.ping;
  probes.hop = network.icmpHop;
  probes.openBeacon = [resolver](const BeaconTarget& target, const Region&, std::chrono::milliseconds limit,
                                 std::stop_token token) { return openUdpBeacon(*resolver, target, limit, token); };
  probes.icmpSupported = network.icmpSupported;
  probes.reverseLookup = network.reverseLookup;
  return probes;
}
