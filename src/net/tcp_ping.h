#pragma once
// The timed TCP connect probe: the handshake time to host:port.
#include "net/probe_error.h"
#include "net/resolver.h"

#include <chrono>
#include <string>

// "[host]:port" when host holds a colon, else "host:port".
std::string dialAddress(const std::string& host, int port);

// Connects once and closes at once. A host name is resolved within the same
// time limit, and its lookup counts in the figure. Fails with errTimeout when
// the limit runs out, else with the connect or lookup error.
PingResult tcpPing(const std::string& host, int port, std::chrono::nanoseconds timeout);
PingResult tcpPing(const std::string& host, int port, std::chrono::nanoseconds timeout, Resolver& resolver);
