#include "net/listen_error.h"

#include "net/winsock_windows.h"

std::string loopbackListenError() {
  ensureWinsock();
  const SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return "listen tcp 127.0.0.1:0: socket: " + systemErrorText(WSAGetLastError());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string error = "listen tcp 127.0.0.1:0: ";
  if (bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error += "bind: " + systemErrorText(WSAGetLastError());
  } else if (listen(socket, SOMAXCONN) != 0) {
    error += "listen: " + systemErrorText(WSAGetLastError());
  } else {
    error += "cannot open the listener";
  }
  closesocket(socket);
  return error;
}
