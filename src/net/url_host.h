#pragma once
// The host and port an http(s) URL connects to.
#include <optional>
#include <string>

struct UrlHost {
  std::string host;  // a name or an address literal, IPv6 without brackets
  int port = 0;
};

// The explicit port, else 443 for https and 80 for http; nothing for other
// schemes or a URL without a usable host or port.
std::optional<UrlHost> urlHost(const std::string& url);
