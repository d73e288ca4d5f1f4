#include "net/resolver.h"

#include "net/address_text.h"
#include "net/system_lookup.h"

#include <condition_variable>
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

bool isIpv4Literal(const std::string& host) { return ipv4FromText(host).has_value(); }

bool isIpLiteral(const std::string& host) { return isIpv4Literal(host) || ipv6FromText(host).has_value(); }

std::string preferIpv4(const std::vector<std::string>& addresses) {
  for (const auto& address : addresses) {
    // An IPv4-mapped IPv6 answer is an IPv4 address too; dial it in dotted form.
    if (const auto v4 = parseIpv4(address)) return ipv4Text(*v4);
  }
  return addresses.empty() ? std::string() : addresses.front();
}
