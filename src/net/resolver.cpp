#include "net/resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <condition_variable>
#include <functional>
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

// Runs the blocking lookup on a helper thread and waits for it within the
// limit; the helper owns only the shared record, so it may outlive the caller.
Resolution lookupOnHelper(std::function<Resolution()> blocking, const std::string& what,
                          std::chrono::milliseconds limit, std::stop_token token) {
  auto pending = std::make_shared<PendingLookup>();
  std::thread([pending, blocking = std::move(blocking)] {
    Resolution result = blocking();
    std::lock_guard lock(pending->mutex);
    pending->result = std::move(result);
    pending->finished = true;
    pending->done.notify_all();
  }).detach();

  std::unique_lock lock(pending->mutex);
  if (pending->done.wait_for(lock, token, limit, [&] { return pending->finished; })) return pending->result;
  Resolution abandoned;
  abandoned.error = token.stop_requested() ? "cancelled" : "lookup " + what + ": timeout";
  return abandoned;
}

Resolution systemReverse(const std::string& address) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  Resolution result;
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    length = sizeof *v4;
  } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    length = sizeof *v6;
  } else {
    result.error = "reverse " + address + ": not an address";
    return result;
  }
  char name[NI_MAXHOST] = {};
  // NI_NAMEREQD: no name is an error, not the address written back as text.
  const int code = getnameinfo(reinterpret_cast<const sockaddr*>(&storage), length, name, sizeof name, nullptr, 0,
                               NI_NAMEREQD);
  if (code != 0) {
    result.error = "reverse " + address + ": " + gai_strerror(code);
    return result;
  }
  result.addresses.emplace_back(name);
  return result;
}

}  // namespace

Resolution SystemResolver::lookup(const std::string& host, std::chrono::milliseconds limit, std::stop_token token) {
  return lookupOnHelper([host] { return systemLookup(host); }, host, limit, token);
}

std::vector<std::string> reverseLookup(const std::string& address, std::chrono::milliseconds limit,
                                       std::stop_token token) {
  return lookupOnHelper([address] { return systemReverse(address); }, address, limit, token).addresses;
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
