/*
 * Sends datagrams to one IPv4 peer on Linux and tells an answer, a timeout and a network error
 * apart. connectTo fixes the peer and turns on the kernel's error queue; receive and drain then
 * read datagrams and, when a read fails, fetch the details from that queue through queuedError. A
 * caller that reuses the socket can drain it before a new send, so that late answers and errors
 * are not taken for the new datagram's.
 */
#include "net/udp_socket.h"

#include "base/clock.h"
#include "net/icmp_reply_linux.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

ProbeError socketError(int code, const std::string& what) {
  return ProbeError::os(code, what + ": " + std::strerror(code));
}

// With IP_RECVERR every ICMP error about our datagrams is queued, not only a
// closed port: a router's "unreachable" then counts as such, naming the router.
ProbeError queuedError(int fd, const std::string& peer) {
  // Control messages begin with a cmsghdr, so the raw bytes need its alignment.
  alignas(cmsghdr) uint8_t control[512];
  sockaddr_in origin{};
  msghdr message{};
  message.msg_name = &origin;
  message.msg_namelen = sizeof origin;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  if (recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) return {};
  const auto errors = queuedErrors({control, std::min(message.msg_controllen, sizeof control)});
  if (errors.empty()) return {};
  const QueuedError& first = errors.front();
  const int code = static_cast<int>(first.error);
  // A refusal, or an error that did not come by ICMP, stays a plain socket error; other ICMP
  // errors become "unreach" with the sender's address, or with an empty one when it is not known.
  if (!first.fromIcmp || code == ECONNREFUSED) return socketError(code, "read udp " + peer);
  char from[INET_ADDRSTRLEN] = {};
  if (first.offender) {
    const in_addr address{*first.offender};
    if (!inet_ntop(AF_INET, &address, from, sizeof from)) from[0] = 0;
  }
  return ProbeError::wrap("read udp " + peer + ": " + std::strerror(code), ProbeError::probe({"unreach", from}));
}

}  // namespace

std::unique_ptr<UdpSocket> UdpSocket::connectTo(const std::string& ip, int port, ProbeError& error) {
  const std::string peer = ip + ":" + std::to_string(port);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  // The range is checked on the int, because the cast for htons drops the upper bits: 65537 would
  // turn into port 1.
  if (port < 1 || port > 65535 || inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1) {
    error = socketError(EINVAL, "dial udp " + peer);
    return nullptr;
  }
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = socketError(errno, "socket");
    return nullptr;
  }
  const int on = 1;
  setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
  // Sends nothing for UDP; it only sets the peer, which filters what arrives and ties ICMP errors
  // to this socket.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = socketError(errno, "dial udp " + peer);
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<UdpSocket>(new UdpSocket(fd, peer));
}

UdpSocket::~UdpSocket() { close(static_cast<int>(handle_)); }

ProbeError UdpSocket::send(std::string_view payload) {
  const int fd = static_cast<int>(handle_);
  if (::send(fd, payload.data(), payload.size(), MSG_NOSIGNAL) < 0) return socketError(errno, "write udp " + peer_);
  return {};
}

void UdpSocket::drain() {
  const int fd = static_cast<int>(handle_);
  char buffer[512];
  // Bounded, so that a flood cannot hold the caller here.
  for (int read = 0; read < 64; ++read) {
    if (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    // An error about an earlier datagram: its details leave the queue with it.
    if (errno != EINTR) queuedError(fd, peer_);
  }
}

ProbeError UdpSocket::receive(std::chrono::nanoseconds limit) {
  const int fd = static_cast<int>(handle_);
  const auto deadline = SteadyClock::now() + limit;
  char buffer[512];
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) return errTimeout;
    pollfd waiting{fd, POLLIN, 0};
    const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return socketError(errno, "poll");
    if (ready == 0) continue;  // re-check the deadline
    if (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) return {};
    // Saved at once, as the recvmsg in queuedError can overwrite errno.
    const int code = errno;
    if (code == EAGAIN || code == EWOULDBLOCK || code == EINTR) {
      // Without POLLERR the announced datagram is simply gone, for example dropped for a bad
      // checksum, so the wait goes on. With it, the error queue must be read, or poll would keep
      // waking at once.
      if (!(waiting.revents & POLLERR)) continue;
    }
    // The read took the pending error; the queue still holds its details.
    if (ProbeError queued = queuedError(fd, peer_)) return queued;
    if (code == EAGAIN || code == EWOULDBLOCK || code == EINTR) continue;
    return socketError(code, "read udp " + peer_);
  }
}
