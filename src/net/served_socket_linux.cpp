#include "net/served_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

Readiness servedWait(intptr_t socket, short events, int waitMs) {
  pollfd watched{static_cast<int>(socket), events, 0};
  const int ready = poll(&watched, 1, waitMs);
  if (ready < 0) return Readiness::failed;
  return ready == 0 ? Readiness::timedOut : Readiness::ready;
}

// The address of the socket's far end (peer) or its own.
void servedAddress(intptr_t socket, bool peer, std::string& ip, int& port) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  const int fd = static_cast<int>(socket);
  const int got = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size)
                       : getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  char text[INET_ADDRSTRLEN] = {};
  const bool known = got == 0 && inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  ip = known ? text : "";
  port = known ? ntohs(address.sin_port) : 0;
}

}  // namespace

void listenDeeper(intptr_t socket, int backlog) { listen(static_cast<int>(socket), backlog); }

Readiness waitReadable(intptr_t socket, int waitMs) { return servedWait(socket, POLLIN, waitMs); }

Readiness waitWritable(intptr_t socket, int waitMs) { return servedWait(socket, POLLOUT, waitMs); }

long receiveSome(intptr_t socket, char* into, size_t size) { return recv(static_cast<int>(socket), into, size, 0); }

long sendSome(intptr_t socket, const char* from, size_t size) {
  return send(static_cast<int>(socket), from, size, MSG_NOSIGNAL);
}

void shutdownSocket(intptr_t socket) { shutdown(static_cast<int>(socket), SHUT_RDWR); }

void endSending(intptr_t socket) { shutdown(static_cast<int>(socket), SHUT_WR); }

void peerAddress(intptr_t socket, std::string& ip, int& port) { servedAddress(socket, true, ip, port); }

void ownAddress(intptr_t socket, std::string& ip, int& port) { servedAddress(socket, false, ip, port); }
