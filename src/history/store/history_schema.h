#pragma once
// The history file's tables, built up by forward steps: the file's
// user_version counts the steps it has had.
#include "history/store/sqlite_db.h"

#include <optional>
#include <string>
#include <vector>

// Every step in order; a step is never changed once released, only followed.
const std::vector<std::string>& schemaSteps();

// Applies the steps the file lacks, each in its own transaction, up to upTo.
// Returns a failure word: "newer" for a file of a later program (left as it
// is), else failureWord() of the failing call.
std::optional<std::string> migrate(Database& db, size_t upTo = schemaSteps().size());
