#include "net/icmp_socket.h"

#include "net/icmp_reply_linux.h"

#include <arpa/inet.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <random>
#include <span>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A send that fails locally gives a record without responder: 11002 when the
// system has no route to the network, 11003 when none to the host, else 11050.
uint32_t localStatus(int error) {
  if (error == ENETUNREACH) return icmp_status::destNetUnreachable;
  if (error == EHOSTUNREACH) return icmp_status::destHostUnreachable;
  if (error == ENOBUFS || error == ENOMEM) return icmp_status::noResources;
  return icmp_status::generalFailure;
}

void write16(uint8_t* bytes, uint16_t value) {
  bytes[0] = static_cast<uint8_t>(value >> 8);
  bytes[1] = static_cast<uint8_t>(value & 0xff);
}

uint16_t checksum(const std::vector<uint8_t>& bytes) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) sum += read16(&bytes[i]);
  if (bytes.size() % 2) sum += static_cast<uint32_t>(bytes.back()) << 8;
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// Identifier and sequence of each echo, unique within the process, so that
// concurrent raw sockets, which all see every ICMP packet, keep to their own.
uint32_t nextEchoTag() {
  static std::atomic<uint32_t> next{std::random_device{}()};
  return next.fetch_add(1);
}

std::optional<IcmpEcho> answered(std::optional<EchoAnswer> answer, Clock::time_point sent) {
  if (!answer) return std::nullopt;
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
  return IcmpEcho{1, {answer->from, answer->status, static_cast<uint32_t>(took)}};
}

std::span<const uint8_t> received(const uint8_t* buffer, ssize_t size) {
  return {buffer, size > 0 ? static_cast<size_t>(size) : 0};
}

class SocketHandle : public IcmpHandle {
 public:
  SocketHandle(int fd, bool raw) : fd_(fd), raw_(raw) {}
  ~SocketHandle() override { close(fd_); }

  IcmpEcho sendEcho(uint32_t destination, std::string_view data, std::optional<uint8_t> ttl,
                    uint32_t timeoutMs) override {
    if (ttl) {
      const int value = *ttl;
      if (setsockopt(fd_, IPPROTO_IP, IP_TTL, &value, sizeof value) != 0) return {1, {0, icmp_status::generalFailure, 0}};
    }
    const uint32_t tagValue = nextEchoTag();
    EchoTag tag{destination, static_cast<uint16_t>(tagValue >> 16), static_cast<uint16_t>(tagValue & 0xffff)};

    std::vector<uint8_t> packet(8 + data.size());
    packet[0] = ICMP_ECHO;
    write16(&packet[4], tag.id);
    write16(&packet[6], tag.sequence);
    std::copy(data.begin(), data.end(), packet.begin() + 8);
    write16(&packet[2], checksum(packet));

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    const auto sent = Clock::now();
    const auto deadline = sent + std::chrono::milliseconds(timeoutMs);
    if (sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
      return {1, {0, localStatus(errno), 0}};
    }
    if (!raw_) {
      // The kernel puts its own identifier, the socket's port, into the request.
      sockaddr_in local{};
      socklen_t length = sizeof local;
      getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
      tag.id = ntohs(local.sin_port);
    }

    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return {};
      pollfd waiting{fd_, POLLIN, 0};
      const int ready = poll(&waiting, 1, static_cast<int>(left));
      if (ready < 0 && errno != EINTR) return {};
      if (ready <= 0) continue;
      if (waiting.revents & POLLERR) {
        if (auto echo = readErrorQueue(tag, sent)) return *echo;
      }
      if (waiting.revents & POLLIN) {
        if (auto echo = raw_ ? readRaw(tag, sent) : readDatagram(tag, sent)) return *echo;
      }
    }
  }

 private:
  std::optional<IcmpEcho> readDatagram(const EchoTag& tag, Clock::time_point sent) {
    uint8_t buffer[2048];
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const ssize_t size = recvfrom(fd_, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&peer), &length);
    return answered(datagramAnswer(received(buffer, size), peer.sin_addr.s_addr, tag), sent);
  }

  std::optional<IcmpEcho> readRaw(const EchoTag& tag, Clock::time_point sent) {
    uint8_t buffer[2048];
    const ssize_t size = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    return answered(rawAnswer(received(buffer, size), tag), sent);
  }

  // Datagram sockets get ICMP errors about their requests on the error queue.
  std::optional<IcmpEcho> readErrorQueue(const EchoTag& tag, Clock::time_point sent) {
    uint8_t buffer[2048];
    alignas(cmsghdr) uint8_t control[512];
    sockaddr_in original{};
    iovec part{buffer, sizeof buffer};
    msghdr message{};
    message.msg_name = &original;
    message.msg_namelen = sizeof original;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t size = recvmsg(fd_, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (size < 0) {
      int pending = 0;
      socklen_t length = sizeof pending;
      getsockopt(fd_, SOL_SOCKET, SO_ERROR, &pending, &length);  // clears a stale error
      return std::nullopt;
    }
    const std::span<const uint8_t> controlData(control, std::min(message.msg_controllen, sizeof control));
    return answered(queuedAnswer(received(buffer, size), controlData, tag), sent);
  }

  const int fd_;
  const bool raw_;
};

int openSocket(bool raw) {
  const int fd = socket(AF_INET, (raw ? SOCK_RAW : SOCK_DGRAM) | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) return -1;
  if (raw) {
    // Only the answers an echo can get; spares the wake-ups for everything else.
    icmp_filter filter{};
    filter.data = ~((1u << ICMP_ECHOREPLY) | (1u << ICMP_DEST_UNREACH) | (1u << ICMP_TIME_EXCEEDED) |
                    (1u << ICMP_PARAMETERPROB) | (1u << ICMP_SOURCE_QUENCH));
    setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
  } else {
    const int on = 1;
    setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
  }
  return fd;
}

class SocketBackend : public IcmpBackend {
 public:
  explicit SocketBackend(bool raw) : raw_(raw) {}

  bool supported() const override {
    const int fd = openSocket(raw_);
    if (fd < 0) return false;
    close(fd);
    return true;
  }

  std::unique_ptr<IcmpHandle> open() override {
    const int fd = openSocket(raw_);
    if (fd < 0) return nullptr;
    return std::make_unique<SocketHandle>(fd, raw_);
  }

 private:
  const bool raw_;
};

class MissingBackend : public IcmpBackend {
 public:
  bool supported() const override { return false; }
  std::unique_ptr<IcmpHandle> open() override { return nullptr; }
};

std::unique_ptr<IcmpBackend> chooseBackend() {
  for (bool raw : {false, true}) {
    auto backend = std::make_unique<SocketBackend>(raw);
    if (backend->supported()) return backend;
  }
  return std::make_unique<MissingBackend>();
}

}  // namespace

std::unique_ptr<IcmpBackend> makeDatagramIcmpBackend() {
  return std::make_unique<SocketBackend>(false);
}

std::unique_ptr<IcmpBackend> makeRawIcmpBackend() {
  return std::make_unique<SocketBackend>(true);
}

IcmpBackend& systemIcmpBackend() {
  static const std::unique_ptr<IcmpBackend> chosen = chooseBackend();
  return *chosen;
}
