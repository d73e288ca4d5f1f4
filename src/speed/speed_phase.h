#pragma once
// The phases of a speed test as the state names them.
namespace speedPhase {
inline constexpr const char* ping = "ping";  // idle latency before any load
inline constexpr const char* download = "download";
inline constexpr const char* upload = "upload";
inline constexpr const char* done = "done";
inline constexpr const char* stopped = "stopped";
}  // namespace speedPhase
