#pragma once
// ICMP echo and TTL-limited echo probes, over an IcmpBackend.
#include "net/address_text.h"
#include "net/icmp_backend.h"
#include "net/probe_error.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// Whether the machine can send ICMP echoes at all; nothing is sent.
bool icmpSupported();
// One echo to an IPv4 address: the round trip, errTimeout, a ProbeErr
// "unreach" naming who answered, or another error.
PingResult icmpPing(const std::string& ip, std::chrono::nanoseconds timeout);
// One echo with a limited TTL: who answered at that distance.
HopResult icmpHop(const std::string& ip, int ttl, std::chrono::nanoseconds timeout);

// The same over a given backend (tests hand in fakes).
PingResult icmpPing(IcmpBackend& backend, const std::string& ip, std::chrono::nanoseconds timeout);
HopResult icmpHop(IcmpBackend& backend, const std::string& ip, int ttl, std::chrono::nanoseconds timeout);

// The figure reported for one echo from the call's own wall time and the
// whole milliseconds the system measured.
double icmpRoundTrip(double wallMs, uint32_t reportedMs);
