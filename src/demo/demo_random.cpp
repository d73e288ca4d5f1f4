#include "demo/demo_random.h"

namespace {

uint64_t unpredictableSeed() {
  std::random_device device;
  return (static_cast<uint64_t>(device()) << 32) ^ device();
}

}  // namespace

DemoRandom::DemoRandom() : DemoRandom(unpredictableSeed()) {}

DemoRandom::DemoRandom(uint64_t seed) : engine_(seed) {}

double DemoRandom::uniform() {
  std::lock_guard lock(mutex_);
  // 53 random bits: never 1.0, which the library distributions may round to.
  return static_cast<double>(engine_() >> 11) * 0x1.0p-53;
}

double DemoRandom::normal() {
  std::lock_guard lock(mutex_);
  return normal_(engine_);
}

int DemoRandom::digit() {
  std::lock_guard lock(mutex_);
  return std::uniform_int_distribution<int>(0, 9)(engine_);
}
