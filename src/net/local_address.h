#pragma once
#include <optional>
#include <string>

// The local IPv4 address the system would use toward ip:port, found by
// connecting a UDP socket (which sends nothing); nullopt when there is no route.
std::optional<std::string> localAddressToward(const std::string& ip, int port);
