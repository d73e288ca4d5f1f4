#include "net/resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

Resolution systemLookup(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  Resolution result;
  const int code = getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (code != 0) {
    result.error = "lookup " + host + ": " + gai_strerror(code);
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

struct PendingLookup {
  std::mutex mutex;
  std::condition_variable_any done;
  bool finished = false;
  Resolution result;
};

}  // namespace

Resolution SystemResolver::lookup(const std::string& host, std::chrono::milliseconds limit, std::stop_token token) {
  auto pending = std::make_shared<PendingLookup>();
  // The helper owns only the shared record, so it may outlive the caller.
  std::thread([pending, host] {
    Resolution result = systemLookup(host);
    std::lock_guard lock(pending->mutex);
    pending->result = std::move(result);
    pending->finished = true;
    pending->done.notify_all();
  }).detach();

  std::unique_lock lock(pending->mutex);
  if (pending->done.wait_for(lock, token, limit, [&] { return pending->finished; })) return pending->result;
  Resolution abandoned;
  abandoned.error = token.stop_requested() ? "cancelled" : "lookup " + host + ": timeout";
  return abandoned;
}

bool isIpv4Literal(const std::string& host) {
  in_addr v4;
  return inet_pton(AF_INET, host.c_str(), &v4) == 1;
}

bool isIpLiteral(const std::string& host) {
  in6_addr v6;
  return isIpv4Literal(host) || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

std::string preferIpv4(const std::vector<std::string>& addresses) {
  for (const auto& address : addresses) {
    if (isIpv4Literal(address)) return address;
    // An IPv4-mapped IPv6 answer is an IPv4 address too; dial it in dotted form.
    in6_addr v6;
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_V4MAPPED(&v6)) {
      char text[INET_ADDRSTRLEN] = {};
      if (inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text)) return text;
    }
  }
  return addresses.empty() ? std::string() : addresses.front();
}
