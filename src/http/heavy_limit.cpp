/*
 * Counts free slots under a mutex; each slot's shared_ptr deleter gives it back.
 */
#include "http/heavy_limit.h"

HeavyLimit::Slot HeavyLimit::take() {
  std::lock_guard lock(mu_);
  if (free_ == 0) return nullptr;
  --free_;
  return Slot(this, [](HeavyLimit* limit) { limit->give(); });
}

void HeavyLimit::give() {
  std::lock_guard lock(mu_);
  ++free_;
}
