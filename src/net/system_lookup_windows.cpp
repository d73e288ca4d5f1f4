#include "net/system_lookup.h"

#include "net/winsock_windows.h"

Resolution systemLookup(const std::string& host) {
  ensureWinsock();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  Resolution result;
  const int code = getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (code != 0) {
    // The resolver's codes are Windows Sockets codes here.
    result.error = "lookup " + host + ": " + (code == WSAHOST_NOT_FOUND ? "no such host" : systemErrorText(code));
    return result;
  }
  for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* address = nullptr;
    if (entry->ai_family == AF_INET) {
      address = &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
    } else if (entry->ai_family == AF_INET6) {
      address = &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr;
    } else {
      continue;
    }
    if (inet_ntop(entry->ai_family, address, text, sizeof text)) result.addresses.emplace_back(text);
  }
  freeaddrinfo(list);
  if (result.addresses.empty()) result.error = "lookup " + host + ": no such host";
  return result;
}
