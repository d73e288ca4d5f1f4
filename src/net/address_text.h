#pragma once
// Address literals to and from their binary forms, read by the system's own
// parsers so that every caller accepts exactly what the sockets accept.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

using Ipv6Bytes = std::array<uint8_t, 16>;

// A dotted IPv4 address in network byte order; none for anything else.
std::optional<uint32_t> ipv4FromText(const std::string& text);
// An IPv6 address without zone; none for anything else.
std::optional<Ipv6Bytes> ipv6FromText(const std::string& text);
// The dotted form of an IPv4 address in network byte order.
std::string ipv4Text(uint32_t address);

// The IPv4 address in network byte order of a dotted address or of an
// IPv4-mapped IPv6 address; none for anything else.
std::optional<uint32_t> parseIpv4(const std::string& text);
