/*
 * Wraps the program's TCP and ICMP probe functions, a resolver and a reverse lookup into one
 * NetworkProbes value, which networkProbes turns into the lab probe set.
 */
#include "support/system_probes.h"

#include "net/icmp_probe.h"
#include "net/tcp_ping.h"

LabProbes systemProbes(Resolver& resolver, decltype(NetworkProbes::reverseLookup) reverseLookup) {
  NetworkProbes with;
  with.tcpPing = [](const std::string& host, int port, std::chrono::nanoseconds timeout) {
    return tcpPing(host, port, timeout);
  };
  with.icmpPing = [](const std::string& ip, std::chrono::nanoseconds timeout) { return icmpPing(ip, timeout); };
  with.icmpHop = [](const std::string& ip, int ttl, std::chrono::nanoseconds timeout) {
    return icmpHop(ip, ttl, timeout);
  };
  with.icmpSupported = icmpSupported;
  // Hands on just the address: the caller keeps ownership of the resolver.
  with.resolver = &resolver;
  with.reverseLookup = std::move(reverseLookup);
  return networkProbes(with);
}
