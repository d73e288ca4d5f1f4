#pragma once
// Blocking forward and reverse lookups through the system's resolver.
#include "net/resolver.h"

#include <optional>
#include <string>
#include <vector>

// Addresses of every family, as text in the resolver's order; the error names
// host and the resolver's reason.
Resolution systemLookup(const std::string& host);

// The name of an address literal; an error when it has none.
Resolution systemReverse(const std::string& address);

// The system calls behind them, one file per system.
// The resolver's addresses for host, as text; its error code, or 0.
int resolveAddresses(const std::string& host, std::vector<std::string>& addresses);
// The resolver's name for an address literal; its error code, or 0; nothing
// when address is no literal.
std::optional<int> resolveName(const std::string& address, std::string& name);
// The system's text for a resolver error code.
std::string resolverErrorText(int code);
