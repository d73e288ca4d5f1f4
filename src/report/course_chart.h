#pragma once
// A host's course over the stretch that holds data, as inline SVG: average
// latency as a line broken where nothing answered, lost probes as bars,
// outages shaded, both axes labelled.
#include "report/report_data.h"
#include "report/report_words.h"

#include <string>

std::string courseChart(const ReportTarget& target, const ReportWords& words, const ReportData& data);

// A figure to one decimal, without a trailing ".0".
std::string reportNumber(double value);
