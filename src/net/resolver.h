#pragma once
// Name lookups with a time limit and cancellation. The system resolver blocks,
// so it runs on a helper thread; a lookup the caller gave up on finishes there
// harmlessly and its answer is dropped.
#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

struct Resolution {
  std::vector<std::string> addresses;  // in the resolver's order, as text
  std::string error;                   // empty on success
};

class Resolver {
 public:
  virtual ~Resolver() = default;
  // Addresses of every family for host; the error "timeout" when the limit ran
  // out, "cancelled" when the token asked to stop.
  virtual Resolution lookup(const std::string& host, std::chrono::milliseconds limit, std::stop_token token) = 0;
};

class SystemResolver : public Resolver {
 public:
  Resolution lookup(const std::string& host, std::chrono::milliseconds limit, std::stop_token token) override;
};

// The names of an address by reverse lookup, within the limit; empty when
// there is none, the limit ran out or the token asked to stop.
std::vector<std::string> reverseLookup(const std::string& address, std::chrono::milliseconds limit,
                                       std::stop_token token = {});

// True for an IPv4 or IPv6 address literal (no name lookup needed).
bool isIpLiteral(const std::string& host);
bool isIpv4Literal(const std::string& host);

// The address to dial: the first IPv4 address (an IPv4-mapped IPv6 one counts,
// written dotted), else the first of the list.
std::string preferIpv4(const std::vector<std::string>& addresses);
