#include "base/fine_timer.h"

#include "platform/timer_ticks.h"

namespace {

FineTickCount& systemTicks() {
  static FineTickCount count(askFineTicks, releaseFineTicks);
  return count;
}

}  // namespace

FineTickCount::FineTickCount(std::function<void()> ask, std::function<void()> release)
    : ask_(std::move(ask)), release_(std::move(release)) {}

void FineTickCount::hold() {
  std::lock_guard lock(mu_);
  if (holds_++ == 0) ask_();
}

void FineTickCount::letGo() {
  std::lock_guard lock(mu_);
  if (--holds_ == 0) release_();
}

FineTimer::FineTimer() { systemTicks().hold(); }

FineTimer::~FineTimer() { systemTicks().letGo(); }
