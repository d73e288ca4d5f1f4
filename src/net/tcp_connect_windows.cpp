/*
 * Makes one TCP connection attempt within a time limit on Windows and reports only how it ended.
 * connectTcp starts a non-blocking connect, then waits in short slices, asking after each one both
 * WSAPoll and the socket's own pending error. It goes round until connectWaitOutcome gives a
 * result, WSAPoll fails or the deadline passes, and closes the socket at the end.
 */
#include "net/tcp_connect.h"

#include "base/clock.h"
#include "net/winsock_windows.h"

#include <algorithm>
#include <cstdlib>

const int socketTimedOut = WSAETIMEDOUT;
const int socketInvalidArgument = WSAEINVAL;

std::string socketErrorText(int code) { return systemErrorText(code); }

bool toSocketAddress(const std::string& ip, int port, sockaddr_storage& storage, unsigned& length) {
  ensureWinsock();
  const auto netPort = htons(static_cast<u_short>(port));
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  if (inet_pton(AF_INET, ip.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = netPort;
    length = sizeof(sockaddr_in);
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  const auto percent = ip.find('%');
  if (inet_pton(AF_INET6, ip.substr(0, percent).c_str(), &v6->sin6_addr) != 1) return false;
  v6->sin6_family = AF_INET6;
  v6->sin6_port = netPort;
  if (percent != std::string::npos) {
    // Windows writes zones as interface numbers.
    const char* zone = ip.c_str() + percent + 1;
    char* end = nullptr;
    const unsigned long index = std::strtoul(zone, &end, 10);
    // Refuses an empty or non-numeric zone, where strtoul reads nothing, and one such as "12ab",
    // where it stops at the 'a'.
    if (end == zone || *end != '\0') return false;
    v6->sin6_scope_id = static_cast<ULONG>(index);
  }
  length = sizeof(sockaddr_in6);
  return true;
}

ConnectOutcome connectTcp(const std::string& ip, int port, std::chrono::nanoseconds limit) {
  const auto deadline = SteadyClock::now() + limit;
  sockaddr_storage storage{};
  unsigned length = 0;
  if (auto failure = unusableTarget(ip, port, storage, length)) return *failure;

  const SOCKET socket = nonBlockingTcpSocket(storage.ss_family);
  if (socket == INVALID_SOCKET) return connectFailure(WSAGetLastError(), "socket");
  ConnectOutcome outcome;
  if (connect(socket, reinterpret_cast<sockaddr*>(&storage), static_cast<int>(length)) == 0) {
    outcome.connected = true;
  } else if (WSAGetLastError() != WSAEWOULDBLOCK) {
    outcome = connectFailure(WSAGetLastError(), "connect");
  } else {
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
      if (left.count() <= 0) {
        outcome = connectTimedOut();
        break;
      }
      WSAPOLLFD waiting{socket, POLLWRNORM, 0};
      // Waits at most connectCheckMs at a time, so that a pending socket error is noticed even if
      // WSAPoll reports no event for it.
      const auto wait = std::min<int64_t>(left.count(), connectCheckMs);
      const int ready = WSAPoll(&waiting, 1, static_cast<INT>(wait));
      if (ready < 0) {
        outcome = connectFailure(WSAGetLastError(), "poll");
        break;
      }
      const auto seen = connectWaitOutcome(ready > 0, waiting.revents & POLLWRNORM, pendingSocketError(socket));
      if (!seen) continue;  // re-check the deadline
      outcome = seen->timedOut ? connectTimedOut() : *seen;
      break;
    }
  }
  closesocket(socket);
  return outcome;
}
