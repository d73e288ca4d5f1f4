#pragma once
// A finished game-lab run or speed test as the history keeps it: what it
// was, when, a one-line summary and the run itself as its live state shows it.
#include "lab/game_engine.h"
#include "lab/pre_engine.h"
#include "lab/route_engine.h"
#include "lab/stab_engine.h"
#include "speed/speed_test.h"

#include <cstdint>
#include <string>

struct RunRecord {
  std::string kind;  // "game", "precheck", "stability", "route" or "speed"
  std::string game;  // empty for a speed test
  int64_t started = 0;  // Unix seconds
  int64_t ended = 0;
  bool stopped = false;
  std::string summary;
  std::string state;  // JSON
};

RunRecord runRecord(const GameRun& run, int64_t now);
RunRecord runRecord(const PreRun& run, int64_t now);
RunRecord runRecord(const StabRun& run, int64_t now);
RunRecord runRecord(const RouteRun& run, int64_t now);
RunRecord runRecord(const SpeedResult& result, int64_t started, int64_t now);

// A figure as the summaries write it: at most one decimal, none when whole.
std::string figure(double value);
