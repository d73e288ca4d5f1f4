#include "speed/load_probe.h"

LoadProbe::LoadProbe(Ping ping, std::string ip, int port, std::chrono::milliseconds every,
                     std::chrono::milliseconds limit, std::string phase, Record record)
    : ping_(std::move(ping)),
      ip_(std::move(ip)),
      port_(port),
      every_(every),
      limit_(limit),
      record_(std::move(record)),
      idlePhase_(phase),
      phase_(std::move(phase)),
      thread_([this](std::stop_token token) { run(token); }) {}

LoadProbe::~LoadProbe() {
  finish();
}

void LoadProbe::run(std::stop_token token) {
  auto next = SteadyClock::now();
  while (!token.stop_requested()) {
    LoadPing ping{SteadyClock::now(), {}, {}};
    {
      std::lock_guard lock(mutex_);
      ping.phase = phase_;
    }
    // A probe belongs to the phase it was launched in.
    const PingResult result = ping_(ip_, port_, limit_);
    const std::string kind = classify(result.error);
    if (kind.empty()) ping.ms = result.ms;
    if (ping.phase == idlePhase_ && (kind == "refused" || kind == "unreach")) {
      std::lock_guard lock(mutex_);
      gone_ = true;
      hostGone_.notify_all();
      return;
    }
    // A probe this program could not make is no sample of the line.
    if (!ownFailure(result.error)) record_(ping);
    // A probe that outlasts its slot makes the next start at the next free slot.
    const auto now = SteadyClock::now();
    while (next <= now) next += every_;
    if (!sleepFor(token, next - now)) return;
  }
}

bool LoadProbe::waitIdle(std::chrono::milliseconds idle, std::stop_token token) {
  std::unique_lock lock(mutex_);
  return !hostGone_.wait_for(lock, token, idle, [this] { return gone_; }) && !token.stop_requested();
}

void LoadProbe::setPhase(std::string phase) {
  std::lock_guard lock(mutex_);
  phase_ = std::move(phase);
}

void LoadProbe::finish() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}
