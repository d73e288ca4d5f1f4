/*
 * Runs the loopback UDP peer over Winsock: a background thread polls the socket, records each
 * datagram and answers as the mode asks. Winsock is started before the first socket call and
 * released after the last, and the thread lives strictly between the two.
 */
#include "support/udp_echo.h"

#include <winsock2.h>
#include <ws2tcpip.h>

UdpEcho::UdpEcho(const std::string& ip, int port, Mode mode, std::chrono::milliseconds delay)
    : mode_(mode), delay_(delay) {
  WSADATA data;
  // Winsock counts these calls, so several peers can live at once as long as each destructor makes
  // its matching WSACleanup.
  WSAStartup(MAKEWORD(2, 2), &data);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
  const SOCKET fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  int length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  // Stored before the thread starts, because serve() takes its handle from fd_.
  fd_ = static_cast<intptr_t>(fd);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

UdpEcho::~UdpEcho() {
  stopping_ = true;
  thread_.join();
  closesocket(static_cast<SOCKET>(fd_));
  WSACleanup();
}

std::string UdpEcho::lastPayload() const {
  std::lock_guard lock(payloadMutex_);
  return lastPayload_;
}

void UdpEcho::serve() {
  const SOCKET fd = static_cast<SOCKET>(fd_);
  char buffer[1024];
  while (!stopping_) {
    WSAPOLLFD waiting{fd, POLLRDNORM, 0};
    if (WSAPoll(&waiting, 1, 20) <= 0) continue;
    sockaddr_in peer{};
    int length = sizeof peer;
    const int size = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &length);
    if (size < 0) continue;
    ++received_;
    {
      // The lock covers only the copy, so lastPayload() does not wait out the answer delay.
      std::lock_guard lock(payloadMutex_);
      lastPayload_.assign(buffer, static_cast<size_t>(size));
    }
    if (mode_ == Mode::silent) continue;
    std::this_thread::sleep_for(delay_);
    sendto(fd, buffer, size, 0, reinterpret_cast<sockaddr*>(&peer), length);
    // The loop reads nothing during these waits; new datagrams queue in the socket.
    if (mode_ == Mode::answerTwice) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      sendto(fd, "stray", 5, 0, reinterpret_cast<sockaddr*>(&peer), length);
    }
  }
}
