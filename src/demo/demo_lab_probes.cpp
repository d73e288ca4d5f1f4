#include "demo/demo_lab_probes.h"

#include "demo/demo_tables.h"

namespace {

class DemoBeacon : public BeaconProbe {
 public:
  DemoBeacon(const DemoPings& pings, Region region, std::function<int64_t()> unixSeconds)
      : beacon_(pings.beacon), region_(std::move(region)), unixSeconds_(std::move(unixSeconds)) {}

  PingResult probe() override { return beacon_(region_, unixSeconds_()); }

 private:
  const std::function<PingResult(const Region&, int64_t)> beacon_;
  const Region region_;
  const std::function<int64_t()> unixSeconds_;
};

}  // namespace

DemoPings demoPings(DemoProbes& demo) {
  return DemoPings{
      .ping = [&demo](const Region& region) { return demo.demoPing(region); },
      .stabPing = [&demo](const Region& region) { return demo.demoStabPing(region); },
      .hop = [&demo](int ttl) { return demo.demoHop(ttl); },
      .beacon = [&demo](const Region& region, int64_t unixSeconds) { return demo.demoBeacon(region, unixSeconds); },
      .hostPing = [&demo](const std::string& host) { return demo.demoHostPing(host); },
  };
}

LabProbes demoLabProbes(DemoPings pings, LabProbes base) {
  LabProbes probes = std::move(base);
  probes.address = [](const std::string&, std::chrono::milliseconds, std::stop_token) {
    return std::string(demoAddress);
  };
  probes.ping = [ping = pings.ping, hostPing = pings.hostPing](const Region& region, const std::string&, ProbeMethod,
                                                                std::chrono::nanoseconds) {
    return region.Kind == "host" ? hostPing(region.Host) : ping(region);
  };
  probes.stabPing = [stabPing = pings.stabPing](const Region& region, const std::string&, ProbeMethod,
                                                std::chrono::nanoseconds) { return stabPing(region); };
  probes.hop = [hop = pings.hop](const std::string&, int ttl, std::chrono::nanoseconds) { return hop(ttl); };
  probes.openBeacon = [pings, unixSeconds = probes.unixSeconds](const BeaconTarget&, const Region& region,
                                                                std::chrono::milliseconds, std::stop_token) {
    return BeaconOpening{std::make_unique<DemoBeacon>(pings, region, unixSeconds), ""};
  };
  probes.reverseLookup = [](const std::string&, std::chrono::milliseconds, std::stop_token) {
    return std::vector<std::string>{};
  };
  probes.can = LabCapabilities{.tcpFallback = false, .nameLookups = false, .echoWithoutIcmp = true};
  return probes;
}

RegionList demoSteamRegions(int, std::stop_token) { return RegionList{demoValve(), "", ""}; }
