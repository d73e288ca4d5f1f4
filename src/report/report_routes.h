#pragma once
// "/api/history/export" and "/api/history/report": the period as a file to
// keep, and the evidence report.
#include "history/history.h"
#include "http/heavy_limit.h"
#include "http/router.h"
#include "report/evidence_report.h"

#include <functional>

// place tells the evidence report where its figures were taken and
// gameName what the catalogue calls a game; each answer holds a slot of
// heavy until it is written.
void registerReportRoutes(Router& router, History& history, HeavyLimit& heavy, std::function<ReportPlace()> place,
                          std::function<std::string(const std::string&)> gameName);
