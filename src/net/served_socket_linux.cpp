#include "net/served_socket.h"

#include "net/address_text.h"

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
  const auto name = peer ? getpeername : getsockname;
  const bool known = name(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&address), &size) == 0;
  ip = known ? ipv4Text(address.sin_addr.s_addr) : "";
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
