#pragma once
// The evidence report's figures for a period, read on the history's read connection.
#include "history/history_reader.h"
#include "report/report_data.h"

ReportData readReport(HistoryReader& reader, const TimeRange& range);
