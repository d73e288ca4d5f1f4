// Demo mode as a set of lab probes: every probe answers as the synthetic
// probes do, from the same random draws, and the set's policies.
#include "demo/demo_lab_probes.h"
#include "demo/demo_tables.h"
#include "lab/network_probes.h"
#include "lab/route_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace {

using namespace std::chrono_literals;

// The code doubles as the name; host and port are fillers shared by the relays built here.
Region relayAt(const char* code, const char* cc, double lat, double lon) {
  return Region{code, code, "City", cc, lat, lon, "relay.test", 27015, "auto", "direct"};
}

// Two demo sources drawing the same numbers: one behind the probe set, one
// asked directly for what the set should answer.
struct Twins {
  // Equal seeds give equal draws only while both sides are asked the same questions in the same
  // order. One extra or missing call on either side shifts all later comparisons.
  DemoRandom setRandom{77};
  DemoRandom directRandom{77};
  // The callback ignores the duration it is given, so thousands of probes cost no waiting. The
  // generator is declared first because it must exist before the source that draws from it.
  DemoProbes setDemo{setRandom, [](std::chrono::milliseconds) {}};
  DemoProbes direct{directRandom, [](std::chrono::milliseconds) {}};
  int64_t clock = 1'700'000'000;
  std::atomic<int> icmpAsked{0};

  // The returned set keeps pointers to this object through its lambdas, so the Twins must outlive
  // it.
  LabProbes probes() {
    LabProbes base;
    base.games = [] { return std::vector<Game>{}; };
    base.icmpSupported = [this] {
      ++icmpAsked;
      return false;
    };
    // Read at each call, so a test can move the clock after the set is built.
    base.unixSeconds = [this] { return clock; };
    return demoLabProbes(demoPings(setDemo), std::move(base));
  }
};

// A failed ASSERT leaves just this helper; the caller's loop goes on with the next probe.
void expectSame(const PingResult& got, const PingResult& want, int probe) {
  ASSERT_EQ(got.error, want.error) << "probe " << probe;
  ASSERT_EQ(got.ms, want.ms) << "probe " << probe;
}

const std::vector<Region>& farAndNear() {
  static const std::vector<Region> regions = {relayAt("syd", "AU", -33.9, 151.2), relayAt("dxb", "AE", 25.2, 55.3),
                                              relayAt("iad", "US", 39.0, -77.4)};
  return regions;
}

// The set is given changing addresses and methods while the direct source gets the region alone,
// so equal answers show that neither has an influence.
TEST(DemoLabProbes, PingsAnswerAsTheDemoWhateverTheAddressAndMethod) {
  Twins twins;
  const LabProbes probes = twins.probes();
  const ProbeMethod methods[] = {ProbeMethod::icmp, ProbeMethod::tcp, ProbeMethod::automatic};
  int losses = 0;
  for (int i = 0; i < 3000; ++i) {
    const Region& region = farAndNear()[i % 3];
    // Asked for every probe, lost or not, to keep the two generators in step.
    const PingResult want = twins.direct.demoPing(region);
    if (want.error) ++losses;
    expectSame(probes.ping(region, i % 2 ? "198.51.100.9" : "", methods[i % 3], 1ms), want, i);
  }
  EXPECT_GT(losses, 0);  // the losses come through as they are

  for (int i = 0; i < 20000; ++i) {
    const Region& region = farAndNear()[i % 3];
    // The two calls may run in either order, since each side draws from its own generator.
    expectSame(probes.stabPing(region, "198.51.100.9", methods[i % 3], 1ms), twins.direct.demoStabPing(region), i);
  }
  // Equal answers could still hide a different inner state, so the remaining outage is compared as
  // well.
  EXPECT_EQ(twins.setDemo.outageLeft("syd"), twins.direct.outageLeft("syd"));
}

// The match watch's routers and reference hosts: near and steady, a router
// at its hop's latency, whatever the address's made-up place would say.
TEST(DemoLabProbes, TheWatchsHostsAnswerNearAndSteady) {
  Twins twins;
  const LabProbes probes = twins.probes();
  const auto host = [](const std::string& address) {
    Region region;
    region.Code = address;
    region.Host = address;
    region.Kind = "host";
    return region;
  };
  struct Case {
    const char* address;
    double low;
    double high;
  };
  // Bounds in milliseconds for every answered probe, not for the average.
  const Case cases[] = {{"192.168.1.1", 1.5, 4.5}, {"10.4.9.4", 19, 22}, {demoAddress, 24, 27}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    int lost = 0;
    for (int i = 0; i < 2000; ++i) {
      const PingResult want = twins.direct.demoHostPing(c.address);
      const PingResult got = probes.ping(host(c.address), c.address, ProbeMethod::icmp, 1ms);
      expectSame(got, want, i);
      // A lost probe has no latency to hold against the bounds.
      if (got.error) {
        ++lost;
        continue;
      }
      EXPECT_GE(got.ms, c.low);
      EXPECT_LE(got.ms, c.high);
    }
    // Fewer than 1% of the 2000 probes may be lost.
    EXPECT_LT(lost, 20);
  }
}

// Every region a demo lab can test: the catalogue's and the demo relays, each
// under a code of its own so that one game holds them all.
std::vector<Region> everyDemoRegion() {
  std::vector<Region> regions;
  for (const Game& game : games()) regions.insert(regions.end(), game.Regions.begin(), game.Regions.end());
  for (const Region& relay : demoValve()) regions.push_back(relay);
  // The index keeps codes unique when two games share one: "fra" at index 3 becomes "3-fra".
  for (size_t i = 0; i < regions.size(); ++i) regions[i].Code = std::to_string(i) + "-" + regions[i].Code;
  return regions;
}

// The average a demo server test reads for the region.
double serverTestAverage(DemoProbes& demo, const Region& region) {
  double sum = 0;
  int answered = 0;
  for (int i = 0; i < 400; ++i) {
    const PingResult probe = demo.demoPing(region);
    if (probe.error) continue;
    sum += probe.ms;
    ++answered;
  }
  // Lost probes are left out of both sum and count. With no answer at all this is 0/0, a NaN,
  // which fails the caller's EXPECT_NEAR.
  return sum / answered;
}

// A player compares the two: a region's route must end where its server test reads.
TEST(DemoLabProbes, ARouteEndsNearTheRegionsServerTestLatencyBeyondThePrivatePath) {
  const std::vector<Region> regions = everyDemoRegion();
  // Different seeds make the trace and the server test independent samples, so they are compared
  // within a tolerance and not for equality.
  DemoRandom traceRandom{91};
  DemoProbes traceDemo{traceRandom, [](std::chrono::milliseconds) {}};
  DemoRandom serverRandom{92};
  DemoProbes serverDemo{serverRandom, [](std::chrono::milliseconds) {}};
  LabProbes base;
  Game all;
  all.ID = "all";
  all.Regions = regions;
  // Holds a reference to the local game, which is declared before the engine and so outlives it.
  base.games = [&all] { return std::vector<Game>{all}; };
  base.icmpSupported = [] { return false; };
  base.unixSeconds = [] { return int64_t{1'700'000'000}; };
  // Without gaps and pauses the loop can trace every region in a short time.
  RouteTiming quick;
  quick.hopGap = 0ms;
  quick.probeTimeout = 1ms;
  quick.pause = 0ms;
  // Declared before the engine, and so destroyed after it, because its callback uses all three.
  std::mutex m;
  std::condition_variable cv;
  std::optional<RouteRun> ended;
  RouteEngine engine(demoLabProbes(demoPings(traceDemo), std::move(base)), {}, quick);
  engine.onRunEnded([&](const RouteRun& run) {
    std::lock_guard lock(m);
    ended = run;
    cv.notify_all();
  });

  for (const Region& region : regions) {
    SCOPED_TRACE(region.Code + " " + region.Name);
    {
      std::lock_guard lock(m);
      // Cleared before the start, or the wait below would be satisfied by the previous region's
      // run. The lock ends with this block because the callback takes the same mutex.
      ended.reset();
    }
    engine.start("all", region.Code, 12);
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 20s, [&] { return ended.has_value(); }));
    // Copied under the lock, which is then released before the slower checks.
    const RouteRun run = *ended;
    lock.unlock();
    ASSERT_EQ(run.Error, "");
    // An average over a few answers would swing too much to compare.
    ASSERT_GT(run.Final.Recv, 6);
    const double server = serverTestAverage(serverDemo, region);
    // Allows 6 ms up to a latency of 60 ms and a tenth beyond: 40 ms gives 6, 200 ms gives 20.
    EXPECT_NEAR(run.Final.Avg, server, std::max(6.0, server / 10));
    for (const Hop& hop : run.Hops) {
      // A silent hop has no average to compare.
      if (hop.Recv > 0) {
        EXPECT_GT(run.Final.Avg, hop.Avg) << "hop " << hop.TTL;
      }
    }
  }
}

// Malformed and empty host names get the demo address too, so no lookup decides the outcome. Hops
// likewise depend on the TTL alone: the address alternates while the direct source is asked with
// just the TTL, from 0 to 9.
TEST(DemoLabProbes, AddressHopsAndNamesAreTheDemosOwn) {
  Twins twins;
  const LabProbes probes = twins.probes();
  for (const char* host : {"ec2.eu-west-1.amazonaws.com", "192.0.2.1", "::1", "bad..name", ""}) {
    EXPECT_EQ(probes.address(host, 1ms, {}), demoAddress) << host;
  }
  for (int i = 0; i < 3000; ++i) {
    const int ttl = i % 10;
    const HopResult got = probes.hop(i % 2 ? demoAddress : "198.51.100.9", ttl, 1ms);
    const HopResult want = twins.direct.demoHop(ttl);
    ASSERT_EQ(got.from, want.from) << i;
    ASSERT_EQ(got.ms, want.ms) << i;
    ASSERT_EQ(got.reached, want.reached) << i;
    ASSERT_EQ(got.error, want.error) << i;
  }
  EXPECT_TRUE(probes.reverseLookup("8.8.8.8", 1ms, {}).empty());
}

TEST(DemoLabProbes, BeaconsOpenAtOnceAndAnswerByCountryAndClock) {
  Twins twins;
  const LabProbes probes = twins.probes();
  // Divided by 7, the clock 1'700'000'002 leaves 1 and 1'700'000'004 leaves 3, so the German
  // beacon is silent at the first and past its silence at the second. The Emirates at the first
  // clock show that the silence depends on the country.
  const struct {
    Region region;
    int64_t clock;
    const char* kind;  // every probe's failure kind, or "" when the demo ping decides
  } cases[] = {
      {relayAt("fra", "DE", 50.1, 8.7), 1'700'000'002, "timeout"},  // in its silent three seconds of seven
      {relayAt("fra", "DE", 50.1, 8.7), 1'700'000'004, ""},
      {relayAt("gru", "BR", -23.5, -46.6), 1'700'000'004, "refused"},
      {relayAt("dxb", "AE", 25.2, 55.3), 1'700'000'002, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.region.CC + " at " + std::to_string(c.clock));
    // The set reads the clock through the twins, so one set serves all cases.
    twins.clock = c.clock;
    const BeaconTarget target{"beacon.nowhere.test", 7770, 1ms, 1ms};
    BeaconOpening opened = probes.openBeacon(target, c.region, 1ms, {});
    ASSERT_TRUE(opened.beacon);
    EXPECT_EQ(opened.error, "");
    for (int i = 0; i < 200; ++i) {
      const PingResult got = opened.beacon->probe();
      // Asked even where the kind is fixed, so that the generators stay in step for the following
      // cases.
      const PingResult want = twins.direct.demoBeacon(c.region, c.clock);
      expectSame(got, want, i);
      if (c.kind[0] != '\0') {
        ASSERT_EQ(classify(got.error), c.kind);
      }
    }
  }
  EXPECT_EQ(classify(errRefused), "refused");
}

// The switch is flipped after the sets are built, so lacksEcho has to ask for ICMP support anew
// and not remember an earlier answer. The demo set never lacks echo, although its own
// icmpSupported says false.
TEST(LabProbeSets, Capabilities) {
  Twins twins;
  NetworkProbes network;
  std::atomic<bool> icmp{true};
  network.icmpSupported = [&] { return icmp.load(); };
  const LabProbes real = networkProbes(network);
  const LabProbes demo = twins.probes();

  const struct {
    const char* set;
    const LabProbes& probes;
    bool tcpFallback;
    bool nameLookups;
    bool lacksEchoWithIcmp;
    bool lacksEchoWithoutIcmp;
  } cases[] = {
      {"network", real, true, true, false, true},
      {"demo", demo, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    EXPECT_EQ(c.probes.can.tcpFallback, c.tcpFallback);
    EXPECT_EQ(c.probes.can.nameLookups, c.nameLookups);
    icmp = true;
    EXPECT_EQ(c.probes.lacksEcho(), c.lacksEchoWithIcmp);
    icmp = false;
    EXPECT_EQ(c.probes.lacksEcho(), c.lacksEchoWithoutIcmp);
  }
  // The demo keeps the program's ICMP support, for the probe a method stands for.
  twins.icmpAsked = 0;
  EXPECT_FALSE(demo.icmpSupported());
  // Exactly one call shows that the question went through to the base set.
  EXPECT_EQ(twins.icmpAsked, 1);
  EXPECT_EQ(demo.unixSeconds(), twins.clock);
}

TEST(DemoLabProbes, SteamRegionsAreTheDemoRelaysFromNoSource) {
  const RegionList list = demoSteamRegions(730, {});
  EXPECT_EQ(list.source, "");
  EXPECT_EQ(list.error, "");
  // Must hold before the loop, which indexes both lists by the same position.
  ASSERT_EQ(list.regions.size(), demoValve().size());
  for (size_t i = 0; i < list.regions.size(); ++i) EXPECT_EQ(list.regions[i].Code, demoValve()[i].Code);
}

}  // namespace
