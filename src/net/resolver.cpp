#include "net/resolver.h"

#include "net/address_text.h"
#include "net/system_lookup.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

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

}  // namespace

Resolution SystemResolver::lookup(const std::string& host, std::chrono::milliseconds limit, std::stop_token token) {
  return lookupOnHelper([host] { return systemLookup(host); }, host, limit, token);
}

std::vector<std::string> reverseLookup(const std::string& address, std::chrono::milliseconds limit,
                                       std::stop_token token) {
  return lookupOnHelper([address] { return systemReverse(address); }, address, limit, token).addresses;
}

bool isIpv4Literal(const std::string& host) { return ipv4FromText(host).has_value(); }

bool isIpLiteral(const std::string& host) { return isIpv4Literal(host) || ipv6FromText(host).has_value(); }

std::string preferIpv4(const std::vector<std::string>& addresses) {
  for (const auto& address : addresses) {
    // An IPv4-mapped IPv6 answer is an IPv4 address too; dial it in dotted form.
    if (const auto v4 = parseIpv4(address)) return ipv4Text(*v4);
  }
  return addresses.empty() ? std::string() : addresses.front();
}
