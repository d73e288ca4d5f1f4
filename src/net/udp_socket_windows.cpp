#include "net/udp_socket.h"

#include "base/clock.h"
#include "net/winsock_windows.h"

namespace {

ProbeError socketError(int code, const std::string& what) {
  return ProbeError::os(code, what + ": " + systemErrorText(code));
}

SOCKET socketOf(intptr_t handle) { return static_cast<SOCKET>(handle); }

}  // namespace

// Windows reports an ICMP error about a connected UDP socket's datagram as the
// error of its next read (a closed port as a reset connection); it does not
// tell which router sent it.
std::unique_ptr<UdpSocket> UdpSocket::connectTo(const std::string& ip, int port, ProbeError& error) {
  ensureWinsock();
  const std::string peer = ip + ":" + std::to_string(port);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  if (port < 1 || port > 65535 || inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1) {
    error = socketError(WSAEINVAL, "dial udp " + peer);
    return nullptr;
  }
  const SOCKET socket = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) {
    error = socketError(WSAGetLastError(), "socket");
    return nullptr;
  }
  if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = socketError(WSAGetLastError(), "dial udp " + peer);
    closesocket(socket);
    return nullptr;
  }
  u_long on = 1;
  ioctlsocket(socket, FIONBIO, &on);
  return std::unique_ptr<UdpSocket>(new UdpSocket(static_cast<intptr_t>(socket), peer));
}

UdpSocket::~UdpSocket() { closesocket(socketOf(handle_)); }

ProbeError UdpSocket::send(std::string_view payload) {
  if (::send(socketOf(handle_), payload.data(), static_cast<int>(payload.size()), 0) < 0) {
    return socketError(WSAGetLastError(), "write udp " + peer_);
  }
  return {};
}

void UdpSocket::drain() {
  const SOCKET socket = socketOf(handle_);
  char buffer[512];
  // Bounded, so that a flood cannot hold the caller here. A reset about an
  // earlier datagram, or a datagram larger than the buffer, is taken like any
  // other; only an empty socket ends the drain.
  for (int read = 0; read < 64; ++read) {
    if (recv(socket, buffer, sizeof buffer, 0) >= 0) continue;
    const int code = WSAGetLastError();
    if (code != WSAEMSGSIZE && code != WSAECONNRESET && code != WSAEINTR) return;
  }
}

ProbeError UdpSocket::receive(std::chrono::nanoseconds limit) {
  const SOCKET socket = socketOf(handle_);
  const auto deadline = SteadyClock::now() + limit;
  char buffer[512];
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) return errTimeout;
    WSAPOLLFD waiting{socket, POLLRDNORM, 0};
    const int ready = WSAPoll(&waiting, 1, static_cast<INT>(left.count()));
    if (ready < 0) return socketError(WSAGetLastError(), "poll");
    if (ready == 0) continue;  // re-check the deadline
    if (recv(socket, buffer, sizeof buffer, 0) >= 0) return {};
    const int code = WSAGetLastError();
    // A datagram larger than the buffer still counts as an answer.
    if (code == WSAEMSGSIZE) return {};
    if (code == WSAEWOULDBLOCK || code == WSAEINTR) continue;
    return socketError(code, "read udp " + peer_);
  }
}
