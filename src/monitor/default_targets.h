#pragma once
#include "monitor/target.h"

#include <vector>

// The 22 well-known hosts the monitor starts with.
const std::vector<Target>& defaultTargets();
