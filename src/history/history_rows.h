#pragma once
// What the history's queries and its exports share: the period they are asked
// for, SQL pieces and the JSON form of a run's and an outage's row.
#include "base/json_writer.h"
#include "history/store/sqlite_db.h"

#include <cstdint>
#include <string>

// A span of Unix seconds, from included, to excluded.
struct TimeRange {
  int64_t from = 0;
  int64_t to = 0;
};

// The average of merged minutes, each weighed by its answers.
extern const std::string weightedAverage;

// A run's columns, its place's last: runHead reads them from column 0.
extern const char* const runColumns;
// The run's keys up to its place, as the list, the single run and the export write them.
void runHead(JsonOut& out, const Statement& row);
// The stored state is this program's own JSON; it goes out as it came in.
void stateValue(JsonOut& out, const std::string& state);

// An outage's columns with its target and place, up to the WHERE clause;
// outageRow reads them from column 0.
extern const char* const outageColumns;
void outageRow(JsonOut& out, const Statement& row);

// A figure rounded to one decimal, or no key when the column is null.
void optionalFigure(JsonOut& out, const char* key, const Statement& row, int column);
// A text, or no key when the column is null or empty.
void optionalText(JsonOut& out, const char* key, const Statement& row, int column);
