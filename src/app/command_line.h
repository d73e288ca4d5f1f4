#pragma once
// The options of an unattended start; without any the program starts as the
// player's tool it always was.
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct CommandLine {
  bool help = false;
  bool headless = false;
  std::string targetsFile;  // empty: the default targets
  std::string metricsHost;  // empty: no metrics listener
  int metricsPort = 0;
  std::string metricsTokenFile;
  std::vector<std::string> games;  // a scheduled server test of these games
  int everyMinutes = 0;
};

// args without the program's name; headlessEnv is LINKWEFT_HEADLESS. The
// error text names the option at fault.
std::variant<CommandLine, std::string> parseCommandLine(const std::vector<std::string>& args, bool headlessEnv);

// The text of --help.
std::string commandLineHelp();

// The fewest minutes between two scheduled tests.
constexpr int fewestMinutesBetweenTests = 5;
