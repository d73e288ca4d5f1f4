#include "support/bulk_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <sstream>
#include <utility>

namespace {

bool useCongestion(int socket, const std::string& name) {
  return setsockopt(socket, IPPROTO_TCP, TCP_CONGESTION, name.data(), static_cast<socklen_t>(name.size())) == 0;
}

struct Request {
  std::string method;  // empty when the request line made no sense
  std::optional<uint64_t> bytes;
  uint64_t contentLength = 0;
  bool chunked = false;
  bool expectsContinue = false;
  bool close = false;
};

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::optional<uint64_t> number(const std::string& text, int base) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

Request parseRequest(const std::string& head) {
  Request request;
  std::istringstream lines(head);
  std::string line;
  std::getline(lines, line);
  std::istringstream first(line);
  std::string method, target, version;
  if (!(first >> method >> target >> version) || version.rfind("HTTP/", 0) != 0) return request;
  const size_t query = target.find('?');
  if (query != std::string::npos) {
    std::istringstream pairs(target.substr(query + 1));
    std::string pair;
    while (std::getline(pairs, pair, '&')) {
      if (pair.rfind("bytes=", 0) == 0) request.bytes = number(pair.substr(6), 10);
    }
  }
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = lowered(line.substr(0, colon));
    std::string value = lowered(line.substr(colon + 1));
    value.erase(0, value.find_first_not_of(" \t"));
    if (name == "content-length") {
      const auto length = number(value, 10);
      if (!length) return request;
      request.contentLength = *length;
    }
    if (name == "transfer-encoding") request.chunked = value.find("chunked") != std::string::npos;
    if (name == "expect") request.expectsContinue = value == "100-continue";
    if (name == "connection") request.close = value == "close";
  }
  request.method = method;
  return request;
}

bool sendAll(int socket, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t put = send(socket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (put <= 0) return false;
    sent += static_cast<size_t>(put);
  }
  return true;
}

// bytes of body, or an endless one; false when the client went first.
bool sendBody(int socket, std::optional<uint64_t> bytes, const std::atomic<bool>& stopping) {
  static const std::string chunk(65536, 'z');
  uint64_t left = bytes.value_or(UINT64_MAX);
  while (left > 0 && !stopping) {
    const size_t size = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
    const ssize_t put = send(socket, chunk.data(), size, MSG_NOSIGNAL);
    if (put <= 0) return false;
    if (bytes) left -= static_cast<uint64_t>(put);
  }
  return left == 0;
}

// What a client sends, read through one buffer; body bytes are counted and
// thrown away.
class Incoming {
 public:
  Incoming(int socket, std::atomic<uint64_t>& counted) : socket_(socket), counted_(counted) {}

  // Up to the blank line that ends a request's headers.
  bool head(std::string& out) { return until("\r\n\r\n", out); }

  bool skip(uint64_t bytes) {
    const size_t buffered = static_cast<size_t>(std::min<uint64_t>(bytes, buffer_.size()));
    buffer_.erase(0, buffered);
    counted_ += buffered;
    bytes -= buffered;
    while (bytes > 0) {
      // Never past this body: what follows may be the next request.
      const ssize_t got = recv(socket_, scratch_.data(), static_cast<size_t>(std::min<uint64_t>(bytes, scratch_.size())), 0);
      if (got <= 0) return false;
      counted_ += static_cast<uint64_t>(got);
      bytes -= static_cast<uint64_t>(got);
    }
    return true;
  }

  bool skipChunked() {
    for (;;) {
      std::string line;
      if (!until("\r\n", line)) return false;
      const auto size = number(line.substr(0, line.find_first_of(";\r")), 16);
      if (!size) return false;
      if (*size == 0) break;
      std::string end;
      if (!skip(*size) || !until("\r\n", end) || end != "\r\n") return false;
    }
    // Trailers, up to an empty line.
    for (;;) {
      std::string line;
      if (!until("\r\n", line)) return false;
      if (line == "\r\n") return true;
    }
  }

 private:
  // The buffered text up to and with mark; false when the client went first
  // or sent more than any head needs.
  bool until(const std::string& mark, std::string& out) {
    for (;;) {
      const size_t at = buffer_.find(mark);
      if (at != std::string::npos) {
        out = buffer_.substr(0, at + mark.size());
        buffer_.erase(0, at + mark.size());
        return true;
      }
      if (buffer_.size() > 65536) return false;
      const ssize_t got = recv(socket_, scratch_.data(), 4096, 0);
      if (got <= 0) return false;
      buffer_.append(scratch_.data(), static_cast<size_t>(got));
    }
  }

  const int socket_;
  std::atomic<uint64_t>& counted_;
  std::string buffer_;
  std::array<char, 262144> scratch_;
};

}  // namespace

BulkHttpServer::BulkHttpServer(const std::string& address, int port, std::string congestion)
    : congestion_(std::move(congestion)) {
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
  if (!useCongestion(fd, congestion_)) problem_ = "TCP_CONGESTION " + congestion_ + ": " + std::strerror(errno);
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
    if (!useCongestion(client, congestion_)) congestionRefused_ = true;
    std::lock_guard lock(mutex_);
    clients_.push_back(client);
    workers_.emplace_back([this, client] { serve(client); });
  }
}

void BulkHttpServer::serve(int socket) {
  Incoming in(socket, uploaded_);
  bool open = true;
  while (open && !stopping_) {
    std::string head;
    if (!in.head(head)) break;  // the client went, or sent no request
    const Request request = parseRequest(head);
    if (request.method.empty()) {
      sendAll(socket, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      break;
    }
    if (request.method == "POST" || request.method == "PUT") {
      if (request.expectsContinue) open = sendAll(socket, "HTTP/1.1 100 Continue\r\n\r\n");
      const bool whole = request.chunked ? in.skipChunked() : in.skip(request.contentLength);
      if (!open || !whole) break;
      open = sendAll(socket, std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n") +
                                 (request.close ? "Connection: close\r\n" : "") + "\r\n") &&
             !request.close;
    } else if (request.bytes) {
      open = sendAll(socket, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                                 std::to_string(*request.bytes) + "\r\n\r\n") &&
             sendBody(socket, *request.bytes, stopping_) && !request.close;
    } else {
      if (sendAll(socket, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n")) {
        sendBody(socket, std::nullopt, stopping_);
      }
      break;
    }
  }
  std::lock_guard lock(mutex_);
  // Closed under the lock, so the destructor never shuts down a reused number.
  close(socket);
  std::erase(clients_, socket);
}
