#include "support/bulk_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool useCubic(int socket) {
  const char name[] = "cubic";
  return setsockopt(socket, IPPROTO_TCP, TCP_CONGESTION, name, sizeof(name) - 1) == 0;
}

}  // namespace

BulkHttpServer::BulkHttpServer(const std::string& address, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<uint16_t>(port));
  const int one = 1;
  if (fd < 0 || inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1 ||
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where)) != 0 || listen(fd, 16) != 0) {
    problem_ = std::string("cannot listen on ") + address + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return;
  }
  if (!useCubic(fd)) problem_ = std::string("TCP_CONGESTION cubic: ") + std::strerror(errno);
  socklen_t length = sizeof(where);
  getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length);
  port_ = ntohs(where.sin_port);
  listener_ = fd;
  acceptor_ = std::thread([this] { acceptLoop(); });
}

BulkHttpServer::~BulkHttpServer() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    // Wakes a worker blocked in send.
    for (const int client : clients_) shutdown(client, SHUT_RDWR);
  }
  for (auto& worker : workers_) worker.join();
  if (listener_ >= 0) close(listener_);
}

void BulkHttpServer::acceptLoop() {
  while (!stopping_) {
    pollfd ready{listener_, POLLIN, 0};
    if (poll(&ready, 1, 50) <= 0) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    if (!useCubic(client)) cubicRefused_ = true;
    std::lock_guard lock(mutex_);
    clients_.push_back(client);
    workers_.emplace_back([this, client] { serve(client); });
  }
}

void BulkHttpServer::serve(int socket) {
  // The request itself does not matter; read up to the end of its headers.
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const ssize_t got = recv(socket, buffer, sizeof(buffer), 0);
    if (got <= 0) break;
    request.append(buffer, static_cast<size_t>(got));
  }
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
  bool open = send(socket, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
  const std::string chunk(65536, 'z');
  while (open && !stopping_) open = send(socket, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0;
  std::lock_guard lock(mutex_);
  // Closed under the lock, so the destructor never shuts down a reused number.
  close(socket);
  std::erase(clients_, socket);
}
