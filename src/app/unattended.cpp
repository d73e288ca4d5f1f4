/*
 * Checks everything an unattended start depends on and collects it in an UnattendedSetup, stopping
 * at the first problem with a text for the user. It runs on an ordinary start too, where it yields
 * just the default targets.
 */
#include "app/unattended.h"

#include "base/whole_file.h"
#include "catalog/catalog.h"
#include "http/metrics_listener.h"
#include "monitor/default_targets.h"
#include "monitor/targets_file.h"

#include <cstdlib>

namespace {

// Drops the line break that editors leave at the end of a file; blanks inside the token stay. A
// text of blanks alone comes back empty, which the caller refuses.
std::string trimmedToken(const std::string& text) {
  const char* space = " \t\r\n";
  const auto first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

bool headlessFromEnvironment() {
  const char* value = std::getenv("LINKWEFT_HEADLESS");
  return value != nullptr && value[0] != '\0' && std::string(value) != "0";
}

std::variant<UnattendedSetup, std::string> prepareUnattended(const CommandLine& line) {
  UnattendedSetup setup;
  setup.targets = defaultTargets();
  if (!line.targetsFile.empty()) {
    const auto text = readWholeFile(line.targetsFile);
    if (!text) return "cannot read the targets file " + line.targetsFile;
    auto parsed = parseTargetsFile(*text);
    if (auto* error = std::get_if<std::string>(&parsed)) return line.targetsFile + ": " + *error;
    setup.targets = std::get<std::vector<Target>>(std::move(parsed));
  }
  // Looked up now, so a mistyped id is refused at start and not first met by the schedule.
  for (const std::string& game : line.games) {
    if (!findGame(game)) return "--games: unknown game " + game;
  }
  if (!line.metricsTokenFile.empty()) {
    const auto text = readWholeFile(line.metricsTokenFile);
    if (!text) return "cannot read the token file " + line.metricsTokenFile;
    setup.metricsToken = trimmedToken(*text);
    if (setup.metricsToken.empty()) return "the token file " + line.metricsTokenFile + " is empty";
  }
  // A token is optional on loopback and required on any other address.
  if (!line.metricsHost.empty() && !loopbackHost(line.metricsHost) && setup.metricsToken.empty()) {
    return "--metrics on " + line.metricsHost + " needs --metrics-token-file: only loopback goes without a token";
  }
  return setup;
}
