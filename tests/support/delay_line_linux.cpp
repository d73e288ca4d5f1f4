#include "support/delay_line.h"

#include "support/test_network.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The routing table that sends everything into the device.
constexpr const char* table = "101";
// Room for 8192 packets of up to the device's 1500 bytes: at an 80 ms hold
// that is more than a gigabit per second in flight.
constexpr size_t slots = 8192;
constexpr size_t slotBytes = 2048;
// The longest the thread sleeps without looking whether it should stop.
constexpr auto longestWait = 20ms;

std::string in(const std::string& space) { return "ip -n " + space + " "; }

}  // namespace

std::unique_ptr<DelayLine> DelayLine::start(const std::string& routerNamespace,
                                            const std::vector<std::string>& fromInterfaces,
                                            std::chrono::microseconds hold, std::string& why) {
  std::unique_ptr<DelayLine> line(new DelayLine(routerNamespace, fromInterfaces, hold));
  int failure = 0;
  // The device belongs to the namespace of the thread that creates it.
  const bool entered = runInNamespace(routerNamespace, [&] {
    const int fd = open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      failure = errno;
      return;
    }
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, device, IFNAMSIZ - 1);
    if (ioctl(fd, TUNSETIFF, &request) != 0) {
      failure = errno;
      close(fd);
      return;
    }
    line->fd_ = fd;
  });
  if (!entered || line->fd_ < 0) {
    why = std::string("cannot make the TUN device in ") + routerNamespace + ": " +
          (entered ? std::strerror(failure) : "namespace not found");
    return nullptr;
  }
  const std::string& r = routerNamespace;
  std::vector<std::string> steps = {
      in(r) + "link set " + device + " mtu 1500 txqueuelen 10000 up",
      // Packets written back come in on the device with a source that routes
      // elsewhere; a reverse-path check would drop them.
      "ip netns exec " + r + " sysctl -qw net.ipv4.conf.all.rp_filter=0 net.ipv4.conf." + device +
          ".rp_filter=0",
      in(r) + "route add default dev " + device + " table " + table,
  };
  for (const auto& name : fromInterfaces) steps.push_back(in(r) + "rule add iif " + name + " lookup " + table);
  for (const auto& step : steps) {
    if (!TestNetwork::command(step)) {
      why = "could not route through the delay line: " + step;
      return nullptr;  // the destructor takes out what was made
    }
  }
  line->thread_ = std::jthread([raw = line.get()](std::stop_token token) { raw->run(token); });
  return line;
}

DelayLine::~DelayLine() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  unroute();
  // Closing the descriptor removes the device and the route through it.
  if (fd_ >= 0) close(fd_);
}

void DelayLine::unroute() {
  for (const auto& name : interfaces_) TestNetwork::command(in(namespace_) + "rule del iif " + name + " lookup " + table);
}

void DelayLine::run(std::stop_token token) {
  // A ring of packets in the order they came, each due hold_ after it was read:
  // deadlines are absolute, so a late wake-up never pushes the next one back.
  const auto data = std::make_unique_for_overwrite<uint8_t[]>(slots * slotBytes);
  std::vector<uint16_t> length(slots);
  std::vector<Clock::time_point> due(slots);
  size_t head = 0;
  size_t count = 0;
  uint8_t spill[slotBytes];
  // On a busy machine an ordinary thread can wait tens of milliseconds for a
  // core, which would show as jitter on the line. The thread sleeps nearly
  // all the time, so a real-time priority costs the others little; without
  // the right to it the line runs as it is.
  const sched_param priority{.sched_priority = 10};
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
  while (!token.stop_requested()) {
    auto now = Clock::now();
    while (count > 0 && due[head] <= now) {
      // A failed write is a lost packet, as on any line.
      (void)!write(fd_, data.get() + head * slotBytes, length[head]);
      const int64_t late = std::chrono::duration_cast<std::chrono::microseconds>(now - due[head]).count();
      if (late > 1000) ++late_;
      if (late > worstLateness_) worstLateness_ = late;
      head = (head + 1) % slots;
      --count;
      ++passed_;
    }
    const auto wait = count > 0 ? std::min<Clock::duration>(due[head] - now, longestWait) : longestWait;
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    const timespec limit{static_cast<time_t>(nanoseconds / 1'000'000'000), static_cast<long>(nanoseconds % 1'000'000'000)};
    pollfd ready{fd_, POLLIN, 0};
    if (ppoll(&ready, 1, &limit, nullptr) <= 0) continue;
    // A bounded batch, so that packets falling due are not kept waiting.
    for (int batch = 0; batch < 256; ++batch) {
      uint8_t* into = count < slots ? data.get() + ((head + count) % slots) * slotBytes : spill;
      const ssize_t got = read(fd_, into, slotBytes);
      if (got <= 0) break;
      if (into == spill) {
        ++overflowed_;
        continue;
      }
      const size_t slot = (head + count) % slots;
      length[slot] = static_cast<uint16_t>(got);
      due[slot] = Clock::now() + hold_;
      ++count;
    }
  }
}
