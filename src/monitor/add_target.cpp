#include "monitor/add_target.h"

#include "base/request_body.h"
#include "net/address_text.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>

namespace {

std::string trimmed(const std::string& text) {
  const char* space = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}


}  // namespace

constexpr size_t maxNameLength = 253;

// What is probed: a name of letters, digits, '-', '.' and '_' (an IPv4
// literal is one too) of at most 253 characters, or an IPv6 literal.
bool probeableHost(const std::string& host) {
  if (host.find(':') != std::string::npos) return ipv6FromText(host).has_value();
  if (host.empty() || host.size() > maxNameLength) return false;
  return std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_';
  });
}

// A port written after the host: digits up to 65535; none for anything else.
std::optional<int> portNumber(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const int port = std::stoi(text);
  if (port > 65535) return std::nullopt;
  return port;
}

// The host and the port text of "name", "name:port", "IPv4:port", a bare
// IPv6 literal, "[IPv6]" or "[IPv6]:port"; the port text is empty when none
// is written. False when brackets hold no IPv6 literal or do not close where
// they should.
bool splitHostPort(const std::string& text, std::string& host, std::string& port) {
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    if (host.find(':') == std::string::npos) return false;
    const std::string rest = text.substr(close + 1);
    if (rest.empty()) return true;
    if (rest.front() != ':') return false;
    port = rest.substr(1);
    return true;
  }
  const auto colon = text.find(':');
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) {
    host = text;
    return true;
  }
  host = text.substr(0, colon);
  port = text.substr(colon + 1);
  return true;
}

std::optional<Target> customTarget(std::string_view body, const std::string& id) {
  const RequestBody fields(body);
  Target target;
  target.Name = fields.text("name");
  const int64_t port = fields.integer("port");

  std::string host;
  std::string portText;
  if (!splitHostPort(trimmed(fields.text("host")), host, portText)) return std::nullopt;
  if (!probeableHost(host)) return std::nullopt;
  target.Host = host;
  if (!portText.empty()) {
    const auto written = portNumber(portText);
    if (!written) return std::nullopt;
    target.Port = *written;
  } else {
    if (port < 0 || port > 65535) return std::nullopt;
    target.Port = static_cast<int>(port);
  }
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
