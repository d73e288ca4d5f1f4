#pragma once
// One TCP connection attempt to an address literal with a time limit, closed
// at once on success: nothing is sent.
#include <chrono>
#include <optional>
#include <string>

struct ConnectOutcome {
  bool connected = false;
  bool timedOut = false;  // the limit ran out before the connection was made
  int osError = 0;        // errno of a failed attempt, 0 if none
  std::string error;      // text of a failed attempt
};

// ip is an IPv4 or IPv6 literal (IPv6 may carry a %zone).
ConnectOutcome connectTcp(const std::string& ip, int port, std::chrono::nanoseconds limit);

// Building blocks shared with the non-blocking attempts of ConnectReactor.
struct sockaddr_storage;
// Fills address from ip and port; the failure of a target that cannot be
// dialled (a port out of range, no address literal) instead.
std::optional<ConnectOutcome> unusableTarget(const std::string& ip, int port, sockaddr_storage& address,
                                             unsigned& length);
ConnectOutcome connectFailure(int code, const std::string& what);
ConnectOutcome connectTimedOut();
// What one wait on a pending attempt shows: whether the wait signalled the
// socket, whether it became writable, and the socket's own error, read after
// every wait because some Windows versions never signal a refused connect.
// Empty while the attempt is still pending.
std::optional<ConnectOutcome> connectWaitOutcome(bool signalled, bool writable, int socketError);

// The system side, one file per system.
// Fills address from an address literal and port; false when ip is no literal.
bool toSocketAddress(const std::string& ip, int port, sockaddr_storage& address, unsigned& length);
// The system's text for a socket error code.
std::string socketErrorText(int code);
extern const int socketTimedOut;         // the error code of a time-out
extern const int socketInvalidArgument;  // the error code of a bad argument
