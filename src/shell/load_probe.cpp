#include "shell/load_probe.h"

#include "base/clock.h"

LoadProbe::LoadProbe(Ping ping, std::string ip, int port, std::chrono::milliseconds every,
                     std::chrono::milliseconds limit)
    : ping_(std::move(ping)),
      ip_(std::move(ip)),
      port_(port),
      every_(every),
      limit_(limit),
      thread_([this](std::stop_token token) { run(token); }) {}

void LoadProbe::run(std::stop_token token) {
  auto next = SteadyClock::now();
  while (!token.stop_requested()) {
    bool loaded = false;
    {
      std::lock_guard lock(mutex_);
      loaded = loaded_;
    }
    // A probe belongs to the phase it was launched in.
    const PingResult result = ping_(ip_, port_, limit_);
    const std::string kind = classify(result.error);
    {
      std::lock_guard lock(mutex_);
      if (kind.empty()) {
        (loaded ? loadedMs_ : idleMs_).push_back(result.ms);
      } else if (!loaded && (kind == "refused" || kind == "unreach")) {
        gone_ = true;
        hostGone_.notify_all();
        return;
      }
    }
    // A probe that outlasts its slot makes the next start at the next free slot.
    const auto now = SteadyClock::now();
    while (next <= now) next += every_;
    if (!sleepFor(token, next - now)) return;
  }
}

bool LoadProbe::waitIdle(std::chrono::milliseconds idle) {
  std::unique_lock lock(mutex_);
  return !hostGone_.wait_for(lock, idle, [this] { return gone_; });
}

void LoadProbe::markLoaded() {
  std::lock_guard lock(mutex_);
  loaded_ = true;
}

std::optional<LoadLatency> LoadProbe::finish() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  return loadLatency(idleMs_, loadedMs_);
}
