/*
 * Runs a loopback UDP peer on one background thread, which polls the socket, records each datagram
 * and then echoes it or stays silent according to the mode. The constructor binds the socket
 * before it starts the thread, so port() is settled as soon as the object exists. The destructor
 * raises a flag that the thread checks between polls.
 */
#include "support/udp_echo.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

UdpEcho::UdpEcho(const std::string& ip, int port, Mode mode, std::chrono::milliseconds delay)
    : mode_(mode), delay_(delay) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  bind(static_cast<int>(fd_), reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  // With port 0 the system picks a free port, so the real number has to be read back from the
  // socket.
  getsockname(static_cast<int>(fd_), reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, because serve() uses fd_ without a lock.
  thread_ = std::thread([this] { serve(); });
}

UdpEcho::~UdpEcho() {
  stopping_ = true;
  // The join comes before the close, so serve() never polls a closed descriptor.
  thread_.join();
  close(static_cast<int>(fd_));
}

std::string UdpEcho::lastPayload() const {
  std::lock_guard lock(payloadMutex_);
  return lastPayload_;
}

void UdpEcho::serve() {
  char buffer[1024];
  while (!stopping_) {
    pollfd waiting{static_cast<int>(fd_), POLLIN, 0};
    // The 20 ms limit lets an idle loop notice stopping_.
    if (poll(&waiting, 1, 20) <= 0) continue;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const ssize_t size = recvfrom(static_cast<int>(fd_), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &length);
    if (size < 0) continue;
    ++received_;
    {
      std::lock_guard lock(payloadMutex_);
      lastPayload_.assign(buffer, static_cast<size_t>(size));
    }
    if (mode_ == Mode::silent) continue;
    std::this_thread::sleep_for(delay_);
    sendto(static_cast<int>(fd_), buffer, static_cast<size_t>(size), 0, reinterpret_cast<sockaddr*>(&peer), length);
    if (mode_ == Mode::answerTwice) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      sendto(static_cast<int>(fd_), "stray", 5, 0, reinterpret_cast<sockaddr*>(&peer), length);
    }
  }
}
