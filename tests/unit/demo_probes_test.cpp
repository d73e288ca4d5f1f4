/*
 * Checks the synthetic probes behind demo mode against the figures they are meant to show: loss
 * share, mean, spread, spikes, outages and a fixed path of hops. Most tests draw thousands of
 * samples from a fixed seed and compare statistics within a tolerance, with waits recorded instead
 * of slept. The environment switch, the relay table and use from several threads are checked as
 * well.
 */
#include "demo/demo_mode.h"
#include "demo/demo_probes.h"
#include "support/environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Sets only the code and the coordinates; the other fields keep their defaults.
Region at(const char* code, double lat, double lon) {
  Region region;
  region.Code = code;
  region.Lat = lat;
  region.Lon = lon;
  return region;
}

struct Figures {
  double lossShare = 0;
  double mean = 0;
  double spread = 0;
};

// Counts losses and takes the mean and the standard deviation over the answers alone, the latter
// as the root of the mean square minus the squared mean. The probe must answer at least once, or
// the division has no meaning.
template <typename Probe>
Figures sample(Probe probe, int count) {
  int lost = 0;
  double sum = 0;
  double squares = 0;
  for (int i = 0; i < count; ++i) {
    const PingResult result = probe();
    if (result.error) {
      EXPECT_EQ(result.error, errTimeout);
      EXPECT_EQ(result.ms, 0);
      ++lost;
      continue;
    }
    sum += result.ms;
    squares += result.ms * result.ms;
  }
  const double ok = count - lost;
  const double mean = sum / ok;
  return {lost / static_cast<double>(count), mean, std::sqrt(squares / ok - mean * mean)};
}

// Demo probes over a fixed seed that record their waits instead of sleeping.
struct Fixture {
  // Comes before probes, which is built on it. The fixed seed makes each run draw the same
  // numbers.
  DemoRandom random{20240611};
  std::vector<std::chrono::milliseconds> waits;
  DemoProbes probes{random, [this](std::chrono::milliseconds wait) { waits.push_back(wait); }};
};

TEST(DemoMode, FromEnvironment) {
  // Any value that is not empty turns demo mode on, even "0" and "false"; only unset and empty
  // leave it off.
  const struct {
    const char* value;
    bool on;
  } cases[] = {{nullptr, false}, {"", false}, {"1", true}, {"0", true}, {"false", true}, {" ", true}};
  for (const auto& c : cases) {
    if (c.value) {
      setEnvironment("LINKWEFT_DEMO", c.value);
    } else {
      clearEnvironment("LINKWEFT_DEMO");
    }
    EXPECT_EQ(demoModeFromEnvironment(), c.on) << (c.value ? c.value : "unset");
  }
  // The environment belongs to the whole process, so it is cleared for the tests that follow.
  clearEnvironment("LINKWEFT_DEMO");
}

TEST(DemoTables, DistanceAndRelayList) {
  // This is the point distances are measured from, and later tests use it as home to get figures
  // without a distance term.
  EXPECT_DOUBLE_EQ(demoDistance(35.7, 51.4), 0);
  EXPECT_NEAR(demoDistance(39.0, -77.4), 104.65, 0.01);

  const auto regions = demoValve();
  ASSERT_EQ(regions.size(), 12u);
  std::string codes;
  for (const auto& region : regions) {
    codes += region.Code + " ";
    EXPECT_EQ(region.Port, 0);
    EXPECT_EQ(region.Method, "icmp");
    EXPECT_EQ(region.Kind, "direct");
  }
  EXPECT_EQ(codes, "dxb fra vie sto waw bom sgp iad tyo gru syd mad ");
  EXPECT_EQ(regions[7].Name, "Sterling (Virginia)");
  EXPECT_EQ(regions[7].City, "Sterling");
  EXPECT_EQ(regions[7].CC, "US");
  EXPECT_EQ(regions[7].Host, "10.0.0.8");
  EXPECT_EQ(regions[6].Lat, 1.35);
  EXPECT_EQ(regions[9].Name, "Sao Paulo (Brazil)");
  EXPECT_EQ(regions[9].Lon, -46.6);

  // Each call is a fresh copy.
  auto changed = demoValve();
  changed[0].Code = "xxx";
  changed.pop_back();
  EXPECT_EQ(demoValve().size(), 12u);
  EXPECT_EQ(demoValve()[0].Code, "dxb");
}

TEST(DemoPing, HomePointFigures) {
  Fixture f;
  const Region home = at("home", 35.7, 51.4);
  const Figures figures = sample([&] { return f.probes.demoPing(home); }, 40000);
  EXPECT_NEAR(figures.lossShare, 0.03, 0.003);
  EXPECT_NEAR(figures.mean, 18, 0.05);
  EXPECT_NEAR(figures.spread, 2, 0.05);
  // One wait of 40 ms per probe, whether it was answered or lost.
  ASSERT_EQ(f.waits.size(), 40000u);
  for (const auto wait : f.waits) ASSERT_EQ(wait, 40ms);
}

TEST(DemoPing, SterlingFigures) {
  Fixture f;
  const Region sterling = at("iad", 39.0, -77.4);
  const Figures figures = sample([&] { return f.probes.demoPing(sterling); }, 40000);
  // Each figure grows with the distance of about 104.7: the loss from 0.03 to about 0.056, the
  // mean from 18 to about 159.3 ms and the spread from 2 to about 4.6 ms.
  EXPECT_NEAR(figures.lossShare, 0.03 + 104.7 / 4000, 0.004);
  EXPECT_NEAR(figures.mean, 18 + 1.35 * 104.7, 0.15);
  EXPECT_NEAR(figures.spread, 2 + 104.7 / 40, 0.1);
}

TEST(DemoStabPing, SpikesOnTopOfDemoPing) {
  Fixture f;
  const Region home = at("home", 35.7, 51.4);
  int samples = 0;
  int spikes = 0;
  for (int i = 0; i < 40000; ++i) {
    const PingResult result = f.probes.demoStabPing(home);
    if (result.error) continue;
    ++samples;
    // An ordinary ping from home lies around 18 ms with a spread of 2, so anything above 50 has to
    // be a spike. The share is later taken over answered probes only.
    if (result.ms > 50) {
      ++spikes;
      EXPECT_LT(result.ms, 18 + 180 + 15);
    }
  }
  EXPECT_NEAR(spikes / static_cast<double>(samples), 0.02, 0.004);
}

TEST(DemoStabPing, OutageLosesTheNextProbesOfThatCode) {
  Fixture f;
  const Region far = at("syd", -33.9, 151.2);
  // Same code at another place, to show that an outage follows the code and not the coordinates.
  const Region sameCode = at("syd", 35.7, 51.4);
  std::set<int> lengths;
  int startersLost = 0;
  int outages = 0;
  // The upper limit ends the loop if outages stop coming; the count of 200 after it then fails.
  for (int i = 0; i < 200000 && outages < 200; ++i) {
    const PingResult starter = f.probes.demoStabPing(far);
    // The inner loop uses up each outage, so a value above zero here means that this very probe
    // drew a new one.
    const int length = f.probes.outageLeft("syd");
    if (length == 0) continue;
    ++outages;
    if (starter.error) ++startersLost;
    lengths.insert(length);
    for (int left = length; left > 0; --left) {
      const size_t waitsBefore = f.waits.size();
      // The outage belongs to the code, whatever region carries it.
      const PingResult lost = f.probes.demoStabPing(i % 2 ? far : sameCode);
      ASSERT_EQ(lost.error, errTimeout);
      ASSERT_EQ(f.probes.outageLeft("syd"), left - 1);
      // One 40 ms wait: demoPing, which waits too, was not called.
      ASSERT_EQ(f.waits.size(), waitsBefore + 1);
    }
  }
  EXPECT_EQ(outages, 200);
  // An outage lasts 3 to 12 probes. With 200 of them over ten lengths, each length is expected to
  // turn up.
  EXPECT_EQ(lengths, (std::set<int>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  // The probe that drew the outage went on as usual.
  EXPECT_LT(startersLost, 40);
  EXPECT_EQ(f.probes.outageLeft("other"), 0);
}

TEST(DemoHop, FixedPath) {
  Fixture f;
  // These hops never answer: the second one, and all those tried beyond the seventh.
  for (int ttl : {2, 8, 9, 30, 255}) {
    for (int i = 0; i < 200; ++i) {
      const HopResult hop = f.probes.demoHop(ttl);
      ASSERT_EQ(hop.error, errTimeout) << ttl;
      ASSERT_EQ(hop.from, "");
      ASSERT_EQ(hop.ms, 0);
      ASSERT_FALSE(hop.reached);
    }
  }
  // Only the fourth hop loses probes, about one in twenty.
  const struct {
    int ttl;
    const char* address;
    double base;
    double loss;
  } rows[] = {{1, "192.168.1.1", 1.5, 0},    {3, "10.4.9.4", 19, 0},      {4, "10.4.13.12", 22, 0.05},
              {5, "172.16.248.1", 19.5, 0}, {6, "10.202.9.180", 18, 0}, {7, "10.21.211.10", 21, 0}};
  for (const auto& row : rows) {
    int lost = 0;
    double lowest = 1e9;
    double highest = 0;
    for (int i = 0; i < 10000; ++i) {
      const HopResult hop = f.probes.demoHop(row.ttl);
      ASSERT_FALSE(hop.reached);
      if (hop.error) {
        ASSERT_EQ(hop.error, errTimeout);
        ++lost;
        continue;
      }
      ASSERT_EQ(hop.from, row.address);
      lowest = std::min(lowest, hop.ms);
      highest = std::max(highest, hop.ms);
    }
    EXPECT_NEAR(lost / 10000.0, row.loss, 0.01) << row.ttl;
    // Answers lie from the base up to 4 ms above it. With 10000 draws the extremes must come
    // within 0.05 ms of both ends, so a narrower range fails too.
    EXPECT_GE(lowest, row.base);
    EXPECT_LT(highest, row.base + 4);
    EXPECT_LT(lowest, row.base + 0.05);
    EXPECT_GT(highest, row.base + 3.95);
  }
  // Silent and lost hops wait 30 ms like the others.
  for (const auto wait : f.waits) ASSERT_EQ(wait, 30ms);
}

TEST(DemoProbes, SharedBetweenThreads) {
  Fixture f;
  // Uses its own wait callback, because the fixture's appends to a plain vector, which several
  // threads must not do at once. The random source is still shared.
  DemoProbes shared(f.random, [](std::chrono::milliseconds) {});
  const Region far = at("gru", -23.5, -46.6);
  std::vector<std::thread> threads;
  std::atomic<int> lost{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        if (shared.demoStabPing(far).error) ++lost;
        shared.demoHop(1 + i % 9);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The order of draws between threads varies, so only loose limits hold: of 4 times 5000 probes
  // some are lost and some answered.
  EXPECT_GT(lost.load(), 0);
  EXPECT_LT(lost.load(), 20000);
}

}  // namespace
