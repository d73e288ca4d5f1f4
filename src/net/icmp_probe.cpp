#include "net/icmp_probe.h"

#include "base/clock.h"
#include "net/address_text.h"

#include <string_view>

namespace {

constexpr std::string_view pingData = "OSPRELL-LINKWEFT-PING-0123456789";
constexpr std::string_view traceData = "OSPRELL-LINKWEFT-TRACE-012345678";

uint32_t wholeMillis(std::chrono::nanoseconds timeout) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
  if (ms < 0) return 0;
  return ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
}

ProbeError statusError(uint32_t status) {
  return ProbeError::text("icmp status " + std::to_string(status));
}

struct Exchange {
  IcmpEcho echo;
  double wallMs = 0;
  ProbeError error;  // an early failure: nothing was sent
};

Exchange exchange(IcmpBackend& backend, const std::string& ip, std::string_view data, std::optional<uint8_t> ttl,
                  std::chrono::nanoseconds timeout) {
  Exchange result;
  const auto destination = parseIpv4(ip);
  if (!destination) {
    result.error = ProbeError::text("not ipv4");
    return result;
  }
  const auto handle = backend.open();
  if (!handle) {
    result.error = errNoHandle;
    return result;
  }
  const uint32_t limit = wholeMillis(timeout);
  const auto start = SteadyClock::now();
  result.echo = handle->sendEcho(*destination, data, ttl, limit);
  result.wallMs = millisSince(start);
  return result;
}

}  // namespace

double icmpRoundTrip(double wallMs, uint32_t reportedMs) {
  // The wall figure is finer than the system's whole milliseconds, unless the
  // call's own overhead made it more than a millisecond larger.
  const double reported = static_cast<double>(reportedMs);
  return wallMs > reported + 1 ? reported + 0.5 : wallMs;
}

PingResult icmpPing(IcmpBackend& backend, const std::string& ip, std::chrono::nanoseconds timeout) {
  const Exchange done = exchange(backend, ip, pingData, std::nullopt, timeout);
  if (done.error) return {0, done.error};
  const IcmpReply& reply = done.echo.reply;
  if (reply.status == icmp_status::noResources) return {0, errNoResources};
  if (done.echo.replies == 0 || reply.status == icmp_status::timedOut) return {0, errTimeout};
  switch (reply.status) {
    case icmp_status::success:
      return {icmpRoundTrip(done.wallMs, reply.roundTripMs), {}};
    case icmp_status::destNetUnreachable:
    case icmp_status::destHostUnreachable:
    case icmp_status::destProtocolUnreachable:
    case icmp_status::destPortUnreachable:
    case icmp_status::badDestination:
      return {0, ProbeError::probe({"unreach", reply.address ? ipv4Text(reply.address) : ""})};
    default:
      return {0, statusError(reply.status)};
  }
}

HopResult icmpHop(IcmpBackend& backend, const std::string& ip, int ttl, std::chrono::nanoseconds timeout) {
  const Exchange done = exchange(backend, ip, traceData, static_cast<uint8_t>(ttl & 0xff), timeout);
  if (done.error) return {"", 0, false, done.error};
  // The reply record decides, not the number of replies.
  const IcmpReply& reply = done.echo.reply;
  if (reply.status == icmp_status::noResources) return {"", 0, false, errNoResources};
  if (reply.address == 0) return {"", 0, false, errTimeout};
  const std::string from = ipv4Text(reply.address);
  const double ms = icmpRoundTrip(done.wallMs, reply.roundTripMs);
  switch (reply.status) {
    case icmp_status::success:
      return {from, ms, true, {}};
    case icmp_status::timedOut:
      return {"", 0, false, errTimeout};
    case icmp_status::ttlExpiredTransit:
    case icmp_status::ttlExpiredReassembly:
      return {from, ms, false, {}};
    default:
      return {from, ms, false, statusError(reply.status)};
  }
}

bool icmpSupported() {
  return systemIcmpBackend().supported();
}

PingResult icmpPing(const std::string& ip, std::chrono::nanoseconds timeout) {
  return icmpPing(systemIcmpBackend(), ip, timeout);
}

HopResult icmpHop(const std::string& ip, int ttl, std::chrono::nanoseconds timeout) {
  return icmpHop(systemIcmpBackend(), ip, ttl, timeout);
}
