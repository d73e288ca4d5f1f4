#pragma once
// Which server of a game test is its best: the page's board and the history's
// summary name the same one.
#include "lab/game_result.h"

#include <memory>
#include <vector>

// The replying server with the highest score; a tie goes to the lower
// average, then to the earlier server. Null when none replied.
const GResult* bestServer(const std::vector<std::shared_ptr<GResult>>& servers);
