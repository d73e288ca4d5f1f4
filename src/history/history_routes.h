#pragma once
// "/api/history/...": the history's status, its questions, the player's
// labels and removals, and the export.
#include "history/history.h"
#include "shell/router.h"

void registerHistoryRoutes(Router& router, History& history);

// A label as the player may give it: at most this many characters, no control characters.
constexpr size_t longestLabel = 100;
bool acceptableLabel(const std::string& label);
