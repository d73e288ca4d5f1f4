#include "monitor/add_target.h"

#include "base/request_body.h"

#include <atomic>
#include <charconv>
#include <chrono>

namespace {

std::string trimmed(const std::string& text) {
  const char* space = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Splits "host:port" or "[host]:port"; false for anything else (a bare name,
// an IPv4 literal, a bare IPv6 literal).
bool splitHostPort(const std::string& text, std::string& host, std::string& port) {
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    return port.find(':') == std::string::npos;
  }
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || text.find(':') != colon) return false;
  host = text.substr(0, colon);
  port = text.substr(colon + 1);
  return true;
}

std::optional<int> decimal(const std::string& text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Target> customTarget(std::string_view body, const std::string& id) {
  const RequestBody fields(body);
  Target target;
  target.Name = fields.text("name");
  target.Host = trimmed(fields.text("host"));
  const int64_t port = fields.integer("port");
  target.Port = port >= INT32_MIN && port <= INT32_MAX ? static_cast<int>(port) : 0;
  if (target.Host.empty()) return std::nullopt;

  std::string host;
  std::string portText;
  if (splitHostPort(target.Host, host, portText)) {
    target.Host = host;
    if (const auto parsed = decimal(portText)) target.Port = *parsed;
  }
  // ":80" or "[]:80" leave no host to probe.
  if (target.Host.empty()) return std::nullopt;
  if (target.Port == 0) target.Port = 443;
  if (target.Name.empty()) target.Name = target.Host;
  target.Group = "custom";
  target.ID = id;
  return target;
}

std::string nextCustomId() {
  static std::atomic<int64_t> last{0};
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  int64_t previous = last.load();
  int64_t id;
  do {
    id = std::max(now, previous + 1);
  } while (!last.compare_exchange_weak(previous, id));
  return "c" + std::to_string(id);
}
