#include "net/local_address.h"

#include "net/winsock_windows.h"

std::optional<std::string> localAddressToward(const std::string& ip, int port) {
  ensureWinsock();
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<u_short>(port));
  if (inet_pton(AF_INET, ip.c_str(), &peer.sin_addr) != 1) return std::nullopt;
  const SOCKET socket = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return std::nullopt;
  std::optional<std::string> result;
  sockaddr_in local{};
  int length = sizeof local;
  if (connect(socket, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0 &&
      getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) result = text;
  }
  closesocket(socket);
  return result;
}
