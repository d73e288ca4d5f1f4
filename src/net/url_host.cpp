/*
 * Picks the host and port out of an http or https URL by cutting text, without checking the
 * characters of the host. The authority ends at the first '/', '?' or '#' and loses any user info;
 * what remains is split into host and port text, and portNumber checks the latter.
 */
#include "net/url_host.h"

#include <algorithm>
#include <cctype>

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::optional<int> portNumber(const std::string& digits) {
  // Five digits at most keep stoi from overflowing, so "00080" passes as 80 but "000080" does not.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return std::nullopt;
  }
  const int port = std::stoi(digits);
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

}  // namespace

std::optional<UrlHost> urlHost(const std::string& url) {
  const size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) return std::nullopt;
  const std::string scheme = lower(url.substr(0, schemeEnd));
  int defaultPort = 0;
  if (scheme == "https") defaultPort = 443;
  if (scheme == "http") defaultPort = 80;
  if (defaultPort == 0) return std::nullopt;

  const size_t start = schemeEnd + 3;
  std::string authority = url.substr(start, url.find_first_of("/?#", start) - start);
  // The last '@' counts: "a@b@host" leaves "host".
  if (const size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);

  UrlHost out;
  std::string portText;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    // "[::1]:8443" gives the host "::1" and leaves ":8443" as the rest.
    out.host = authority.substr(1, close - 1);
    const std::string rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      portText = rest.substr(1);
      if (portText.empty()) portText = std::to_string(defaultPort);
    }
  } else {
    // An IPv6 address needs its brackets: "fe80::1" would leave ":1" as the port text, which
    // portNumber refuses.
    const size_t colon = authority.find(':');
    out.host = authority.substr(0, colon);
    if (colon != std::string::npos) {
      portText = authority.substr(colon + 1);
      if (portText.empty()) portText = std::to_string(defaultPort);
    }
  }
  if (out.host.empty()) return std::nullopt;
  if (portText.empty()) {
    out.port = defaultPort;
    return out;
  }
  const auto port = portNumber(portText);
  if (!port) return std::nullopt;
  out.port = *port;
  return out;
}
