#pragma once
#include <chrono>
#include <cstdint>

enum class WatchdogVerdict {
  keepWaiting,
  saidGoodbye,     // goodbye with no heartbeat at or after it, 3 s ago
  heartbeatLost,   // no heartbeat for 150 s
  neverConnected,  // no heartbeat at all within 180 s of start
};

// Whether the page is gone. Times are Unix ms (0 = never happened).
WatchdogVerdict watchdogVerdict(int64_t nowMs, int64_t lastHeartbeat, int64_t lastBye,
                                std::chrono::milliseconds sinceStart);
