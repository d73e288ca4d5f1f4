#pragma once
#include <chrono>
#include <cstdint>
#include <stop_token>

using SteadyClock = std::chrono::steady_clock;

// Wall-clock Unix time.
int64_t unixMillis();
int64_t unixSeconds();

// Sleeps for the duration or until the token asks to stop; false when stopped.
bool sleepFor(std::stop_token token, std::chrono::nanoseconds duration);

// Elapsed time truncated to whole microseconds, in milliseconds.
double millisSince(SteadyClock::time_point start);
