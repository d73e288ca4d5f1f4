#pragma once
// A finished game-lab run or speed test as the history keeps it: what it
// was, when, a one-line summary and the run itself as its live state shows it.
#include <cstdint>
#include <string>

struct RunRecord {
  std::string kind;  // "game", "precheck", "stability", "route", "watch" or "speed"
  std::string game;  // empty for a speed test
  int64_t started = 0;  // Unix seconds
  int64_t ended = 0;
  bool stopped = false;
  std::string summary;
  std::string state;  // JSON
  // Written again as the run goes on: replaces the record of the same kind,
  // game and start, keeping its id and label.
  bool progressive = false;
};
