#pragma once
// The one pseudo-random source of demo mode, safe to share between threads.
#include <cstdint>
#include <mutex>
#include <random>

class DemoRandom {
 public:
  DemoRandom();  // seeded unpredictably
  explicit DemoRandom(uint64_t seed);

  double uniform();  // [0, 1)
  double normal();   // standard normal
  int digit();       // 0 to 9

 private:
  std::mutex mutex_;
  std::mt19937_64 engine_;
  std::normal_distribution<double> normal_;
};
