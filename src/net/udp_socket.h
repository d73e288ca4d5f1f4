#pragma once
// A UDP socket connected to one IPv4 peer, so that it hears from that peer only.
#include "net/probe_error.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class UdpSocket {
 public:
  // Opens a socket connected to ip (an IPv4 literal) and port; null with the
  // error set when that fails.
  static std::unique_ptr<UdpSocket> connectTo(const std::string& ip, int port, ProbeError& error);
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  ProbeError send(std::string_view payload);
  // Throws away what has already arrived (datagrams and errors about earlier
  // ones) without waiting for more.
  void drain();
  // Waits up to limit for one datagram (up to 512 bytes, content dropped):
  // errTimeout when none came, the socket error when one was reported (a
  // closed port answers "refused").
  ProbeError receive(std::chrono::nanoseconds limit);

 private:
  UdpSocket(intptr_t handle, std::string peer) : handle_(handle), peer_(std::move(peer)) {}
  intptr_t handle_;
  std::string peer_;  // "ip:port", for error texts
};
