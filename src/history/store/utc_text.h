#pragma once
// Unix seconds written as UTC date and time.
#include <cstdint>
#include <string>

// "2026-12-15T03:00:00Z"
std::string isoUtc(int64_t unixSeconds);
// "20261215-030000", for file names
std::string compactUtc(int64_t unixSeconds);
