#include "support/hostile_clients.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A connection to the loopback port; -1 when none could be begun. flags may
// ask for SOCK_NONBLOCK, so that a full backlog holds up no other connection.
int openTo(int port, int flags) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  return fd;
}

struct Held {
  int fd;
  bool trickles;
  size_t sent;  // bytes of the head sent so far
};

}  // namespace

HostileClients::HostileClients(int port, int silent, int trickling, std::chrono::milliseconds byteEvery)
    : port_(port), silent_(silent), trickling_(trickling), byteEvery_(byteEvery) {
  thread_ = std::jthread([this](std::stop_token token) { run(token); });
}

HostileClients::~HostileClients() {
  thread_.request_stop();
  thread_.join();
}

void HostileClients::run(std::stop_token token) {
  const std::string head = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                           "\r\nUser-Agent: trickle\r\nAccept: */*\r\nX-Padding: " + std::string(4000, 'p') +
                           "\r\n\r\n";
  std::vector<Held> held;
  for (int i = 0; i < silent_ + trickling_; ++i) held.push_back({openTo(port_, SOCK_NONBLOCK), i >= silent_, 0});
  auto nextByte = std::chrono::steady_clock::now();
  while (!token.stop_requested()) {
    std::vector<pollfd> watched;
    for (const Held& each : held) watched.push_back({each.fd, POLLIN, 0});
    poll(watched.data(), watched.size(), 50);
    for (size_t i = 0; i < held.size(); ++i) {
      if (held[i].fd >= 0 && !(watched[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char drop[4096];
      const ssize_t got = recv(held[i].fd, drop, sizeof drop, 0);
      if (got > 0) continue;  // an answer to a head cut short; the end comes next
      if (held[i].fd >= 0) {
        close(held[i].fd);
        ++closed_;
      }
      held[i] = {openTo(port_, SOCK_NONBLOCK), held[i].trickles, 0};
    }
    if (std::chrono::steady_clock::now() < nextByte) continue;
    nextByte += byteEvery_;
    for (Held& each : held) {
      if (!each.trickles || each.sent == head.size()) continue;
      if (send(each.fd, head.data() + each.sent, 1, MSG_NOSIGNAL) == 1) ++each.sent;
    }
  }
  for (const Held& each : held) {
    if (each.fd >= 0) close(each.fd);
  }
}

int sendUntilRefused(int port, const std::string& head, const std::string& filler, size_t limit) {
  const int fd = openTo(port, 0);
  if (fd < 0) return -1;
  timeval patience{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  const auto sendAll = [fd](const std::string& bytes) {
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  };
  bool taken = sendAll(head);
  for (size_t sent = 0; taken && sent < limit; sent += filler.size()) taken = sendAll(filler);
  char answer[64] = {};
  const ssize_t got = recv(fd, answer, sizeof answer - 1, 0);
  close(fd);
  int status = 0;
  if (got > 0) std::sscanf(answer, "HTTP/1.%*d %d", &status);
  return status;
}
