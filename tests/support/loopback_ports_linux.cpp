/*
 * Makes loopback TCP ports whose behaviour comes from the kernel alone, as nothing here calls
 * accept. Both classes get their listener from listenOn and hold its descriptor until they are
 * destroyed; closedPort keeps nothing open and returns just a number.
 */
#include "support/loopback_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

// The zeroed address leaves the port at 0, so bind picks a free one; getsockname then writes the
// choice over the same storage.
int listenOn(bool ipv6, int backlog, int& port) {
  sockaddr_storage storage{};
  socklen_t length;
  if (ipv6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_loopback;
    length = sizeof *v6;
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof *v4;
  }
  const int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bind(fd, reinterpret_cast<sockaddr*>(&storage), length);
  listen(fd, backlog);
  getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
  port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                    : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  return fd;
}

}  // namespace

OpenPort::OpenPort(bool ipv6) { fd_ = listenOn(ipv6, 4096, port_); }
OpenPort::~OpenPort() { close(fd_); }

SilentPort::SilentPort() {
  fd_ = listenOn(false, 0, port_);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  peer.sin_port = htons(static_cast<uint16_t>(port_));
  // Fill the accept queue; once a connect hangs, the next SYNs are dropped.
  for (int i = 0; i < 8; ++i) {
    // Non-blocking, so connect returns at once and the poll below sets how long to wait.
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    connect(client, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    fillers_.push_back(client);
    pollfd waiting{client, POLLOUT, 0};
    // A finished handshake makes the socket writable and the loop goes on; 0 means 100 ms passed
    // without an answer, so the queue is full.
    if (poll(&waiting, 1, 100) == 0) break;
  }
}

SilentPort::~SilentPort() {
  for (int fd : fillers_) close(fd);
  close(fd_);
}

int closedPort() {
  // Bind a port, then close it: nothing listens there afterwards.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  // The port has to be read before this, while the socket still has its address.
  close(fd);
  return ntohs(address.sin_port);
}
