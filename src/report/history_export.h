#pragma once
// The history of a period as one file for the player to keep: CSV (UTF-8
// with a byte-order mark) with a section each for minutes, outages and runs,
// or the same as JSON.
#include "history/history_rows.h"

#include <filesystem>
#include <functional>
#include <string>

// Everything in the range, streamed through write in pieces; on a connection
// of its own, so that other questions are not held up. write returns false
// when the reader has gone away.
void exportCsv(const std::filesystem::path& file, const TimeRange& range,
               const std::function<bool(const std::string&)>& write);
void exportJson(const std::filesystem::path& file, const TimeRange& range,
                const std::function<bool(const std::string&)>& write);

// A CSV field: quoted when it holds a comma, quote or line break, and a text a
// spreadsheet would take for a formula shown as text.
std::string csvField(const std::string& text);
