#include "shell/watchdog_rule.h"

WatchdogVerdict watchdogVerdict(int64_t nowMs, int64_t lastHeartbeat, int64_t lastBye,
                                std::chrono::milliseconds sinceStart) {
  if (lastBye > 0 && lastBye >= lastHeartbeat && nowMs - lastBye > 3000) return WatchdogVerdict::saidGoodbye;
  if (lastHeartbeat > 0 && nowMs - lastHeartbeat > 150000) return WatchdogVerdict::heartbeatLost;
  if (lastHeartbeat == 0 && sinceStart > std::chrono::seconds(180)) return WatchdogVerdict::neverConnected;
  return WatchdogVerdict::keepWaiting;
}
