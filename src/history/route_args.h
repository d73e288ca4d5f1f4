#pragma once
// What every "/api/history/..." route reads from its request, and its refusals.
#include "history/history.h"
#include "http/heavy_limit.h"

#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>

// A plain-text refusal: the status and the word that names what was wrong.
void refuse(httplib::Response& response, int status, const std::string& word);
// A whole number of at most 13 digits, nothing else.
std::optional<int64_t> wholeNumber(const std::string& text);
// from and to, both required; refuses with the word of the first one that is wrong.
std::optional<TimeRange> rangeOf(const httplib::Request& request, httplib::Response& response);
// The reader, or a 503 "off" when history cannot be read now.
HistoryReader* readerOr503(History& history, httplib::Response& response);
// A slot for an expensive question, or a 503 "busy" when they are all taken.
HeavyLimit::Slot heavyOr503(HeavyLimit& limit, httplib::Response& response);
