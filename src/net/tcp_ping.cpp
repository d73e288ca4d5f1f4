/*
 * Measures how long one TCP connect takes, with the lookup of a host name included. The deadline
 * is fixed before the lookup, which may use the whole limit; connectTcp then gets only what is
 * left. An address literal goes straight to the connect.
 */
#include "net/tcp_ping.h"

#include "base/clock.h"
#include "net/tcp_connect.h"

std::string dialAddress(const std::string& host, int port) {
  if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(port);
  return host + ":" + std::to_string(port);
}

PingResult tcpPing(const std::string& host, int port, std::chrono::nanoseconds timeout) {
  static SystemResolver resolver;
  return tcpPing(host, port, timeout, resolver);
}

PingResult tcpPing(const std::string& host, int port, std::chrono::nanoseconds timeout, Resolver& resolver) {
  using namespace std::chrono;
  const auto start = SteadyClock::now();
  const auto deadline = start + timeout;
  const std::string address = dialAddress(host, port);

  std::string ip = host;
  if (!isIpLiteral(host)) {
    // A negative timeout becomes 0 for the resolver.
    const auto limit = std::max(milliseconds(0), ceil<milliseconds>(timeout));
    const Resolution resolution = resolver.lookup(host, limit, {});
    // Checked before the resolver's own error, so that a lookup that used up the limit counts as a
    // timeout whatever it returned.
    if (SteadyClock::now() >= deadline) return {0, errTimeout};
    if (!resolution.error.empty()) return {0, ProbeError::text("dial tcp " + address + ": " + resolution.error)};
    ip = preferIpv4(resolution.addresses);
    if (ip.empty()) return {0, ProbeError::text("dial tcp " + address + ": lookup " + host + ": no such host")};
  }

  const auto left = deadline - SteadyClock::now();
  if (left <= nanoseconds(0)) return {0, errTimeout};
  const ConnectOutcome outcome = connectTcp(ip, port, left);
  if (outcome.connected) return {millisSince(start), {}};
  if (outcome.timedOut) return {0, errTimeout};
  return {0, ProbeError::os(outcome.osError, "dial tcp " + address + ": " + outcome.error)};
}
