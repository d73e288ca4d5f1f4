#pragma once
// "/api/history/...": the history's status, its questions, the player's
// labels and removals, the export and the evidence report.
#include "history/evidence_report.h"
#include "history/history.h"
#include "shell/router.h"

#include <functional>

// place tells the evidence report where its figures were taken.
void registerHistoryRoutes(Router& router, History& history, std::function<ReportPlace()> place);

// A label as the player may give it: at most this many characters, no control characters.
constexpr size_t longestLabel = 100;
bool acceptableLabel(const std::string& label);
