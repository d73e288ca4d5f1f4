#pragma once
#include "base/json.h"

#include <optional>
#include <string>

namespace httplib {
struct Response;
}

// The wire form of every answer: compact, "<", ">", "&", U+2028 and U+2029
// escaped, doubles in their shortest round-trip form. Returns nothing when the
// value cannot be written (a double that is not finite).
std::optional<std::string> encodeJSON(const Json& value);

// Writes value (plus a line feed) as a 200 answer with Content-Type
// application/json; an unencodable value leaves the body empty.
void writeJSON(httplib::Response& response, const Json& value);
