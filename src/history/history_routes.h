#pragma once
// "/api/history/...": the history's status, its questions, and the player's
// labels and removals (the export and the evidence report: report/report_routes.h).
#include "history/history.h"
#include "http/heavy_limit.h"
#include "http/router.h"

// Series and hours over more than a day take a slot of heavy.
void registerHistoryRoutes(Router& router, History& history, HeavyLimit& heavy);

// A label as the player may give it: at most this many characters, no control characters.
constexpr size_t longestLabel = 100;
bool acceptableLabel(const std::string& label);
