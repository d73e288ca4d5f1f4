#include "history/route_args.h"

#include <charconv>

namespace {

// Unix seconds a request may name: from 1970 to well past any clock's reach.
constexpr int64_t latestTime = int64_t{1} << 40;

}  // namespace

void refuse(httplib::Response& response, int status, const std::string& word) {
  response.status = status;
  response.set_content(word + "\n", "text/plain; charset=utf-8");
}

std::optional<int64_t> wholeNumber(const std::string& text) {
  if (text.empty() || text.size() > 13) return std::nullopt;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

std::optional<TimeRange> rangeOf(const httplib::Request& request, httplib::Response& response) {
  const auto from = wholeNumber(request.get_param_value("from"));
  if (!from || *from > latestTime) {
    refuse(response, 400, "from");
    return std::nullopt;
  }
  const auto to = wholeNumber(request.get_param_value("to"));
  if (!to || *to > latestTime || *to <= *from) {
    refuse(response, 400, "to");
    return std::nullopt;
  }
  return TimeRange{*from, *to};
}

HistoryReader* readerOr503(History& history, httplib::Response& response) {
  HistoryReader* reader = history.reader();
  if (!reader) refuse(response, 503, "off");
  return reader;
}

HeavyLimit::Slot heavyOr503(HeavyLimit& limit, httplib::Response& response) {
  HeavyLimit::Slot slot = limit.take();
  if (!slot) refuse(response, 503, "busy");
  return slot;
}
