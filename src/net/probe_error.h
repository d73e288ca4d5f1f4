#pragma once
// How every probe reports a failure, and the failure kinds the engines count.
#include <memory>
#include <optional>
#include <string>

// A failure that a router or host answered, such as an ICMP "unreachable".
struct ProbeErr {
  std::string Kind;  // "timeout", "refused", "unreach" or "other"
  std::string From;  // dotted IPv4 address of whoever answered, or empty
};

// An immutable error value; the default value means "no error". Copies share
// one record, and == compares records by identity, so callers can test a
// result against errTimeout.
class ProbeError {
 public:
  ProbeError() = default;

  static ProbeError text(std::string text);
  // A system socket error: an errno or a Windows Sockets code.
  static ProbeError os(int code, std::string text);
  static ProbeError probe(ProbeErr record);
  // A new text around an earlier error, whose record and code stay visible to classify.
  static ProbeError wrap(std::string text, const ProbeError& cause);

  explicit operator bool() const { return detail_ != nullptr; }
  bool operator==(const ProbeError& other) const { return detail_ == other.detail_; }

  // Empty when there is no error; a ProbeErr's text is its Kind.
  const std::string& message() const;
  const std::optional<int>& osCode() const;
  const ProbeErr* probeErr() const;
  // The wrapped error, or no error.
  ProbeError cause() const;

 private:
  struct Detail {
    std::string text;
    std::optional<int> osCode;
    std::optional<ProbeErr> probe;
    std::shared_ptr<const Detail> cause;
  };
  explicit ProbeError(std::shared_ptr<const Detail> detail) : detail_(std::move(detail)) {}

  std::shared_ptr<const Detail> detail_;
};

// The one time-out value every probe returns when it ran out of time.
extern const ProbeError errTimeout;
// The value of a probe that the peer turned away without a system error to
// tell (a datagram read cut short).
extern const ProbeError errRefused;
// The values of an echo for which no ICMP handle could be opened here, and
// of one the system had no buffer or memory to send.
extern const ProbeError errNoHandle;
extern const ProbeError errNoResources;

// The failure kind of a probe error: "" for no error, else "timeout",
// "refused", "unreach" or "other".
std::string classify(const ProbeError& error);

// True when the probe failed for this program's own reasons (no descriptor,
// no memory or buffer left) rather than the network's: such an attempt says
// nothing about the path and is neither counted nor part of an outage.
bool ownFailure(const ProbeError& error);

// What the blocking probes return: a latency in milliseconds, or 0 and an error.
struct PingResult {
  double ms = 0;
  ProbeError error;
};

// One TTL-limited echo: who answered at that distance.
struct HopResult {
  std::string from;  // dotted IPv4 address, empty when nobody answered
  double ms = 0;
  bool reached = false;  // the destination itself answered
  ProbeError error;
};
