#pragma once
// A lab run of the report in one line of the report's language: verdicts,
// grades and the route's result in words, never as the program's codes.
#include "report/report_data.h"

#include <string>

std::string runHeadline(const ReportRun& run, bool persian);
