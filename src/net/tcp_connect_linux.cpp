/*
 * Makes one TCP connection attempt within a time limit on Linux and reports only how it ended.
 * connectTcp has the target checked and turned into a socket address, starts a non-blocking
 * connect and waits in poll until the connect finishes or the deadline passes. The socket lives
 * inside that call and is closed whatever the outcome.
 */
#include "net/tcp_connect.h"

#include "base/clock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

const int socketTimedOut = ETIMEDOUT;
const int socketInvalidArgument = EINVAL;

std::string socketErrorText(int code) { return std::strerror(code); }

bool toSocketAddress(const std::string& ip, int port, sockaddr_storage& storage, unsigned& length) {
  const auto netPort = htons(static_cast<uint16_t>(port));
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  if (inet_pton(AF_INET, ip.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = netPort;
    length = sizeof(sockaddr_in);
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  const auto percent = ip.find('%');
  // inet_pton does not accept a zone, so "fe80::1%eth0" is parsed as "fe80::1"; without a '%' the
  // npos keeps the whole text.
  if (inet_pton(AF_INET6, ip.substr(0, percent).c_str(), &v6->sin6_addr) != 1) return false;
  v6->sin6_family = AF_INET6;
  v6->sin6_port = netPort;
  if (percent != std::string::npos) v6->sin6_scope_id = if_nametoindex(ip.substr(percent + 1).c_str());
  length = sizeof(sockaddr_in6);
  return true;
}

ConnectOutcome connectTcp(const std::string& ip, int port, std::chrono::nanoseconds limit) {
  const auto deadline = SteadyClock::now() + limit;
  sockaddr_storage storage{};
  unsigned length = 0;
  if (auto failure = unusableTarget(ip, port, storage, length)) return *failure;

  const int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return connectFailure(errno, "socket");
  ConnectOutcome outcome;
  if (connect(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0) {
    outcome.connected = true;
  } else if (errno != EINPROGRESS) {
    outcome = connectFailure(errno, "connect");
  } else {
    for (;;) {
      // Rounded up, so that 0.4 ms left becomes a wait of 1 ms; rounding down would give 0 and
      // report a timeout early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
      if (left.count() <= 0) {
        outcome = connectTimedOut();
        break;
      }
      pollfd waiting{fd, POLLOUT, 0};
      const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) {
        outcome = connectFailure(errno, "poll");
        break;
      }
      if (ready == 0) continue;  // re-check the deadline
      // A wake-up only says that the connect has finished; SO_ERROR says how, with 0 for success.
      int code = 0;
      socklen_t codeLength = sizeof code;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &codeLength);
      if (code == 0) {
        outcome.connected = true;
      } else if (code == ETIMEDOUT) {
        outcome = connectTimedOut();
      } else {
        outcome = connectFailure(code, "connect");
      }
      break;
    }
  }
  close(fd);
  return outcome;
}
