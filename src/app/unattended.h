#pragma once
// What an unattended start reads before it opens anything: the targets file
// and the scrapers' token, each refused with a line naming what is wrong.
#include "app/command_line.h"
#include "monitor/target.h"

#include <string>
#include <variant>
#include <vector>

struct UnattendedSetup {
  std::vector<Target> targets;  // the defaults without a targets file
  std::string metricsToken;     // empty: none asked for
};

std::variant<UnattendedSetup, std::string> prepareUnattended(const CommandLine& line);

// LINKWEFT_HEADLESS set to anything but empty or "0".
bool headlessFromEnvironment();
