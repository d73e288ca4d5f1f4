#include "net/served_socket.h"

#include "net/winsock_windows.h"

namespace {

Readiness servedWait(intptr_t socket, short events, int waitMs) {
  WSAPOLLFD watched{static_cast<SOCKET>(socket), events, 0};
  const int ready = WSAPoll(&watched, 1, waitMs);
  if (ready == SOCKET_ERROR) return Readiness::failed;
  return ready == 0 ? Readiness::timedOut : Readiness::ready;
}

// The address of the socket's far end (peer) or its own.
void servedAddress(intptr_t socket, bool peer, std::string& ip, int& port) {
  sockaddr_in address{};
  int size = sizeof address;
  const SOCKET fd = static_cast<SOCKET>(socket);
  const int got = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size)
                       : getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  char text[INET_ADDRSTRLEN] = {};
  const bool known = got == 0 && inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  ip = known ? text : "";
  port = known ? ntohs(address.sin_port) : 0;
}

// Winsock takes an int length: a larger piece goes in several calls.
int servedPiece(size_t size) { return static_cast<int>(size < (1u << 30) ? size : (1u << 30)); }

}  // namespace

void listenDeeper(intptr_t socket, int backlog) { listen(static_cast<SOCKET>(socket), backlog); }

Readiness waitReadable(intptr_t socket, int waitMs) { return servedWait(socket, POLLIN, waitMs); }

Readiness waitWritable(intptr_t socket, int waitMs) { return servedWait(socket, POLLOUT, waitMs); }

long receiveSome(intptr_t socket, char* into, size_t size) {
  const int got = recv(static_cast<SOCKET>(socket), into, servedPiece(size), 0);
  return got == SOCKET_ERROR ? -1 : got;
}

long sendSome(intptr_t socket, const char* from, size_t size) {
  const int sent = send(static_cast<SOCKET>(socket), from, servedPiece(size), 0);
  return sent == SOCKET_ERROR ? -1 : sent;
}

void shutdownSocket(intptr_t socket) { shutdown(static_cast<SOCKET>(socket), SD_BOTH); }

void endSending(intptr_t socket) { shutdown(static_cast<SOCKET>(socket), SD_SEND); }

void peerAddress(intptr_t socket, std::string& ip, int& port) { servedAddress(socket, true, ip, port); }

void ownAddress(intptr_t socket, std::string& ip, int& port) { servedAddress(socket, false, ip, port); }
