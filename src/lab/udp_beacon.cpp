#include "lab/udp_beacon.h"

#include "base/round.h"
#include "net/udp_socket.h"

namespace {

class UdpBeacon : public BeaconProbe {
 public:
  UdpBeacon(std::unique_ptr<UdpSocket> socket, const BeaconTarget& target)
      : socket_(std::move(socket)), probeTimeout_(target.probeTimeout), quickFailure_(target.quickFailure) {}

  PingResult probe() override {
    // Late echoes of earlier datagrams must not pass for this one's.
    socket_->drain();
    const auto sent = SteadyClock::now();
    if (ProbeError failure = socket_->send("OSPRELL-LINKWEFT " + std::to_string(++sequence_))) return {0, failure};
    const ProbeError failure = socket_->receive(probeTimeout_);
    if (!failure) return {round1(millisSince(sent)), {}};
    if (classify(failure) == "timeout" && SteadyClock::now() - sent < quickFailure_) return {0, errRefused};
    return {0, failure};
  }

 private:
  const std::unique_ptr<UdpSocket> socket_;
  const std::chrono::milliseconds probeTimeout_;
  const std::chrono::milliseconds quickFailure_;
  int64_t sequence_ = 0;
};

}  // namespace

BeaconOpening openUdpBeacon(Resolver& resolver, const BeaconTarget& target, std::chrono::milliseconds limit,
                            std::stop_token token) {
  std::string ip;
  for (const std::string& address : resolver.lookup(target.host, limit, token).addresses) {
    if (isIpv4Literal(address)) {
      ip = address;
      break;
    }
  }
  // A lookup cut short by a stop is no verdict on the name.
  if (ip.empty()) return {nullptr, token.stop_requested() ? "" : "dns"};
  ProbeError openError;
  std::unique_ptr<UdpSocket> socket = UdpSocket::connectTo(ip, target.port, openError);
  if (!socket) return {nullptr, "socket"};
  return {std::make_unique<UdpBeacon>(std::move(socket), target), ""};
}
