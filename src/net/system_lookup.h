#pragma once
// Blocking forward and reverse lookups through the system's resolver.
#include "net/resolver.h"

#include <string>

// Addresses of every family, as text in the resolver's order; the error names
// host and the resolver's reason.
Resolution systemLookup(const std::string& host);

// The name of an address literal; an error when it has none.
Resolution systemReverse(const std::string& address);
