/*
 * Wraps the Winsock and system calls that need special arguments or clean-up. Making a socket
 * starts Winsock first, so its callers need no start of their own; the other functions leave that
 * to whoever holds the socket.
 */
#include "net/winsock_windows.h"

#include <windows.h>

#include <mutex>

void ensureWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

std::string systemErrorText(int code) {
  char* text = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // The system allocates the text itself and stores its address through the argument, hence the
  // cast of a pointer's address; LocalFree gives that buffer back once it is copied.
  DWORD length = FormatMessageA(flags, nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                reinterpret_cast<char*>(&text), 0, nullptr);
  // Not every system carries the English texts; then its own language.
  if (length == 0) {
    length = FormatMessageA(flags, nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  }
  if (length == 0 || !text) return "error " + std::to_string(code);
  std::string message(text, length);
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return message;
}

SOCKET nonBlockingTcpSocket(int family) {
  ensureWinsock();
  const SOCKET socket = WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return socket;
  u_long on = 1;
  ioctlsocket(socket, FIONBIO, &on);
  return socket;
}

// Reading SO_ERROR also clears it, so keep the returned code.
int pendingSocketError(SOCKET socket) {
  int code = 0;
  int codeLength = sizeof code;
  getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &codeLength);
  return code;
}
