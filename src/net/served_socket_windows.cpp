#include "net/served_socket.h"

#include "net/address_text.h"
#include "net/winsock_windows.h"

namespace {

// Winsock takes an int length: a larger piece goes in several calls.
int servedPiece(size_t size) { return static_cast<int>(size < (1u << 30) ? size : (1u << 30)); }

Readiness servedWait(intptr_t socket, short events, int waitMs) {
  WSAPOLLFD watched{static_cast<SOCKET>(socket), events, 0};
  switch (WSAPoll(&watched, 1, waitMs)) {
    case SOCKET_ERROR:
      return Readiness::failed;
    case 0:
      return Readiness::timedOut;
    default:
      return Readiness::ready;
  }
}

// The address of the socket's far end (peer) or its own.
void servedAddress(intptr_t socket, bool peer, std::string& ip, int& port) {
  sockaddr_in address{};
  int size = sizeof address;
  const auto name = peer ? getpeername : getsockname;
  if (name(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ip.clear();
    port = 0;
    return;
  }
  ip = ipv4Text(address.sin_addr.s_addr);
  port = ntohs(address.sin_port);
}

}  // namespace

long receiveSome(intptr_t socket, char* into, size_t size) {
  const int got = recv(static_cast<SOCKET>(socket), into, servedPiece(size), 0);
  return got == SOCKET_ERROR ? -1 : got;
}

long sendSome(intptr_t socket, const char* from, size_t size) {
  const int sent = send(static_cast<SOCKET>(socket), from, servedPiece(size), 0);
  return sent == SOCKET_ERROR ? -1 : sent;
}

// A socket already listening keeps its first backlog here, which the build
// sets as deep as the Linux build makes it.
void listenDeeper(intptr_t, int) {}

Readiness waitReadable(intptr_t socket, int waitMs) { return servedWait(socket, POLLIN, waitMs); }

Readiness waitWritable(intptr_t socket, int waitMs) { return servedWait(socket, POLLOUT, waitMs); }

void shutdownSocket(intptr_t socket) { shutdown(static_cast<SOCKET>(socket), SD_BOTH); }

void endSending(intptr_t socket) { shutdown(static_cast<SOCKET>(socket), SD_SEND); }

void peerAddress(intptr_t socket, std::string& ip, int& port) { servedAddress(socket, true, ip, port); }

void ownAddress(intptr_t socket, std::string& ip, int& port) { servedAddress(socket, false, ip, port); }
