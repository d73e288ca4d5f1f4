#pragma once
// Each engine's finished run as the history keeps it, with its one-line summary.
#include "history/store/run_record.h"
#include "lab/game_engine.h"
#include "lab/pre_engine.h"
#include "lab/route_engine.h"
#include "lab/stab_engine.h"
#include "lab/watch_engine.h"
#include "speed/speed_test.h"

#include <cstdint>
#include <string>

RunRecord runRecord(const GameRun& run, int64_t now);
RunRecord runRecord(const PreRun& run, int64_t now);
RunRecord runRecord(const StabRun& run, int64_t now);
RunRecord runRecord(const RouteRun& run, int64_t now);
// Written every minute while the watch runs, and as it ends.
RunRecord runRecord(const WatchRun& run, int64_t now);
RunRecord runRecord(const SpeedResult& result, int64_t started, int64_t now);

// A figure as the summaries write it: at most one decimal, none when whole.
std::string figure(double value);
