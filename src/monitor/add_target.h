#pragma once
// Reading a custom target from an "/api/add" body.
#include "monitor/target.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A host the monitor can probe: a name of letters, digits, '-', '.' and '_'
// of at most 253 characters (an IPv4 literal is one too), or an IPv6 literal.
bool probeableHost(const std::string& host);
// A port written after a host: digits up to 65535.
std::optional<int> portNumber(const std::string& text);
// The host and the port text of "name", "name:port", "IPv4:port", a bare
// IPv6 literal, "[IPv6]" or "[IPv6]:port"; the port text is empty when none
// is written. False when brackets hold no IPv6 literal or do not close.
bool splitHostPort(const std::string& text, std::string& host, std::string& port);

// The target the body describes, or nullopt when its host is not one the
// monitor can probe: empty, with characters no name or address has, a name
// longer than 253 characters, or a port outside 0-65535. Takes the port from
// a "host:port" or "[v6]:port" host (else from "port"), defaults the port to
// 443 and the name to the host, and makes it a "custom" target with the given id.
std::optional<Target> customTarget(std::string_view body, const std::string& id);

// "c" followed by the Unix time in ns; strictly increasing so that two
// targets added in the same nanosecond still get their own ids.
std::string nextCustomId();
