#pragma once
// The answers every route shares: JSON in the program's wire form, and the
// standard 404.
#include "base/json_writer.h"

#include <httplib.h>

// Writes value (plus a line feed) as a 200 answer with Content-Type
// application/json; an unencodable value leaves the body empty.
void writeJSON(httplib::Response& response, const Json& value);
void writeJSON(httplib::Response& response, const JsonOut& encoded);

// The standard answer for an unknown game or a missing picture.
void answerNotFound(httplib::Response& response);
