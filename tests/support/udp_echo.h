#pragma once
// A loopback UDP peer standing in for a ping beacon, with a chosen behaviour.
#include <atomic>
#include <mutex>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

class UdpEcho {
 public:
  enum class Mode {
    answer,       // echoes each datagram after the delay
    silent,       // reads and never answers
    answerTwice,  // echoes after the delay, then sends a stray datagram 100 ms later
  };

  // Binds ip (a 127.x.y.z address) on port, or on a free port when port is 0.
  UdpEcho(const std::string& ip, int port, Mode mode, std::chrono::milliseconds delay = {});
  ~UdpEcho();
  UdpEcho(const UdpEcho&) = delete;
  UdpEcho& operator=(const UdpEcho&) = delete;

  int port() const { return port_; }
  int received() const { return received_; }
  // The payload of the latest datagram.
  std::string lastPayload() const;

 private:
  void serve();

  intptr_t fd_ = -1;
  int port_ = 0;
  const Mode mode_;
  const std::chrono::milliseconds delay_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> received_{0};
  mutable std::mutex payloadMutex_;
  std::string lastPayload_;
  std::thread thread_;
};
