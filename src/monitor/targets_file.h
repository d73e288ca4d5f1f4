#pragma once
// The monitor's targets from a file of "host:port name group" lines.
#include "monitor/target.h"

#include <string>
#include <variant>
#include <vector>

// One target per line: host:port (or [IPv6]:port), a name that may hold
// blanks, and a group (ir, intl, game or custom). Blank lines and lines
// starting with '#' are skipped. The first bad line is the error, as
// "line N: what is wrong".
std::variant<std::vector<Target>, std::string> parseTargetsFile(const std::string& text);
