/*
 * Makes the same kinds of loopback port through Winsock, which has to be started before the first
 * socket call; listenOn and closedPort both see to that. The classes keep their listeners open,
 * never accepting, until they are destroyed.
 */
#include "support/loopback_ports.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace {

void startWinsock() {
  // A function-local static is initialised once even when threads race here, so WSAStartup runs a
  // single time however many ports are made.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

// Port 0 in the zeroed address asks for a free port, and getsockname reads back which one was
// given.
SOCKET listenOn(bool ipv6, int backlog, int& port) {
  startWinsock();
  sockaddr_storage storage{};
  int length;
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
  const SOCKET fd = socket(storage.ss_family, SOCK_STREAM, IPPROTO_TCP);
  bind(fd, reinterpret_cast<sockaddr*>(&storage), length);
  listen(fd, backlog);
  getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
  port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                    : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  return fd;
}

}  // namespace

// The handle is kept as intptr_t, the type the shared header uses on both systems, and cast back
// to SOCKET for closing.
OpenPort::OpenPort(bool ipv6) { fd_ = static_cast<intptr_t>(listenOn(ipv6, SOMAXCONN, port_)); }
OpenPort::~OpenPort() { closesocket(static_cast<SOCKET>(fd_)); }

SilentPort::SilentPort() {
  fd_ = static_cast<intptr_t>(listenOn(false, 0, port_));
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  peer.sin_port = htons(static_cast<u_short>(port_));
  // Fill the accept queue; once a connect hangs, the next SYNs are dropped.
  for (int i = 0; i < 8; ++i) {
    const SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    u_long on = 1;
    // Must come before connect, which would otherwise block in this constructor once the queue is
    // full.
    ioctlsocket(client, FIONBIO, &on);
    connect(client, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    fillers_.push_back(static_cast<intptr_t>(client));
    WSAPOLLFD waiting{client, POLLWRNORM, 0};
    // 0 means the connection did not come through within 100 ms, which ends the filling early.
    if (WSAPoll(&waiting, 1, 100) == 0) break;
  }
}

SilentPort::~SilentPort() {
  for (intptr_t fd : fillers_) closesocket(static_cast<SOCKET>(fd));
  closesocket(static_cast<SOCKET>(fd_));
}

int closedPort() {
  // Bind a port, then close it: nothing listens there afterwards.
  startWinsock();
  const SOCKET fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  int length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  closesocket(fd);
  return ntohs(address.sin_port);
}
