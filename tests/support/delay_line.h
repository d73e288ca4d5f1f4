#pragma once
// A fixed delay inside a router namespace, where the kernel's qdiscs offer
// none: a TUN device that policy routing feeds with whatever arrives on the
// chosen interfaces. A thread reads each packet, holds it until its time is
// up and writes it back into the device; the router then forwards it on by
// its main table, as if it had just come in on the TUN.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class DelayLine {
 public:
  // Delays what comes in on each of fromInterfaces (in routerNamespace) by
  // hold. Null when the device or its routes cannot be made; why says why.
  static std::unique_ptr<DelayLine> start(const std::string& routerNamespace,
                                          const std::vector<std::string>& fromInterfaces,
                                          std::chrono::microseconds hold, std::string& why);
  // Stops the thread and takes the routing back out; packets still held are lost.
  ~DelayLine();
  DelayLine(const DelayLine&) = delete;
  DelayLine& operator=(const DelayLine&) = delete;

  static constexpr const char* device = "delay0";

  uint64_t passed() const { return passed_; }
  // Packets dropped because more were held than the line has room for.
  uint64_t overflowed() const { return overflowed_; }
  // How well the thread kept up: packets that went out more than a
  // millisecond past their time, and the latest any went, in microseconds.
  uint64_t late() const { return late_; }
  int64_t worstLateness() const { return worstLateness_; }

 private:
  DelayLine(std::string routerNamespace, std::vector<std::string> interfaces, std::chrono::microseconds hold)
      : namespace_(std::move(routerNamespace)), interfaces_(std::move(interfaces)), hold_(hold) {}
  void run(std::stop_token token);
  void unroute();

  const std::string namespace_;
  const std::vector<std::string> interfaces_;
  const std::chrono::microseconds hold_;
  int fd_ = -1;
  std::atomic<uint64_t> passed_{0};
  std::atomic<uint64_t> overflowed_{0};
  std::atomic<uint64_t> late_{0};
  std::atomic<int64_t> worstLateness_{0};
  std::jthread thread_;
};
