#pragma once
// Reading a custom target from an "/api/add" body.
#include "monitor/target.h"

#include <cstdint>
#include <optional>
#include <string_view>

// The target the body describes, or nullopt when its host is not one the
// monitor can probe: empty, with characters no name or address has, a name
// longer than 253 characters, or a port outside 0-65535. Takes the port from
// a "host:port" or "[v6]:port" host (else from "port"), defaults the port to
// 443 and the name to the host, and makes it a "custom" target with the given id.
std::optional<Target> customTarget(std::string_view body, const std::string& id);

// "c" followed by the Unix time in ns; strictly increasing so that two
// targets added in the same nanosecond still get their own ids.
std::string nextCustomId();
