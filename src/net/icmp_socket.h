#pragma once
// ICMP echo through the system's sockets.
#include "net/icmp_backend.h"

#include <cstdint>
#include <memory>

// ICMP datagram sockets: no privilege needed where net.ipv4.ping_group_range
// admits the process's group.
std::unique_ptr<IcmpBackend> makeDatagramIcmpBackend();
// Raw ICMP sockets: for a process that may open them.
std::unique_ptr<IcmpBackend> makeRawIcmpBackend();
