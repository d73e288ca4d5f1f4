/*
 * Turns the program's arguments into a CommandLine, or into one line of text saying why they are
 * refused. The loop in parseCommandLine reads the options one by one with the helpers above it,
 * and the checks after the loop judge combinations, so the order of options does not matter.
 * Nothing is opened here: file names and game ids are passed on as written.
 */
#include "app/command_line.h"

#include <algorithm>
#include <charconv>

namespace {

// from_chars accepts neither leading blanks nor a plus sign and reports overflow as an error.
// Comparing end with the end of the text rejects leftovers: "30" gives 30, while "30m" stops at
// the m and gives nothing.
std::optional<int> wholeNumber(const std::string& text, int lowest, int highest) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < lowest || value > highest) {
    return std::nullopt;
  }
  return value;
}

// Empty pieces are dropped, so "a,,b," gives a and b, and an empty text gives an empty list.
// Blanks around an item are kept.
std::vector<std::string> commaList(const std::string& text) {
  std::vector<std::string> items;
  size_t begin = 0;
  while (begin <= text.size()) {
    // Without a further comma find returns npos, which min turns into the end of the text; begin
    // then passes the size and the loop ends.
    const size_t comma = std::min(text.find(',', begin), text.size());
    if (comma > begin) items.push_back(text.substr(begin, comma - begin));
    begin = comma + 1;
  }
  return items;
}

// ADDR:PORT with an IPv4 address or a name; false when it is not that.
bool readListenAddress(const std::string& text, CommandLine& line) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  const auto port = wholeNumber(text.substr(colon + 1), 1, 65535);
  if (!port) return false;
  line.metricsHost = text.substr(0, colon);
  line.metricsPort = *port;
  return true;
}

}  // namespace

std::variant<CommandLine, std::string> parseCommandLine(const std::vector<std::string>& args, bool headlessEnv) {
  CommandLine line;
  // The environment can only switch headless on; no option switches it off again.
  line.headless = headlessEnv;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--help" || option == "-h") {
      line.help = true;
      continue;
    }
    if (option == "--headless") {
      line.headless = true;
      continue;
    }
    const bool takesValue = option == "--targets" || option == "--metrics" || option == "--metrics-token-file" ||
                            option == "--games" || option == "--every";
    if (!takesValue) return "unknown option " + option + " (see --help)";
    // Checked before the index moves on, so the read below stays inside args.
    if (i + 1 == args.size()) return option + " needs a value";
    const std::string& value = args[++i];
    if (option == "--targets") {
      line.targetsFile = value;
    } else if (option == "--metrics") {
      if (!readListenAddress(value, line)) return "--metrics needs ADDR:PORT, not " + value;
    } else if (option == "--metrics-token-file") {
      line.metricsTokenFile = value;
    } else if (option == "--games") {
      line.games = commaList(value);
      if (line.games.empty()) return "--games needs one or more game ids";
    } else {
      // Only --every is left at this point. The upper limit is one week, 10080 minutes.
      const auto minutes = wholeNumber(value, fewestMinutesBetweenTests, 60 * 24 * 7);
      if (!minutes) return "--every needs whole minutes, at least " + std::to_string(fewestMinutesBetweenTests);
      line.everyMinutes = *minutes;
    }
  }
  // Zero minutes stands for "not given", which is unambiguous because wholeNumber lets nothing
  // below the minimum through.
  if (line.games.empty() != (line.everyMinutes == 0)) return "--games and --every go together";
  const bool unattended = !line.targetsFile.empty() || !line.metricsHost.empty() || !line.games.empty();
  if (unattended && !line.headless) return "--targets, --metrics and --games need --headless";
  if (!line.metricsTokenFile.empty() && line.metricsHost.empty()) return "--metrics-token-file needs --metrics";
  return line;
}

std::string commandLineHelp() {
  return "Usage: linkweft [options]\n"
         "Without options LinkWeft opens its page in the browser.\n"
         "  --headless                 measure without a page until stopped (also LINKWEFT_HEADLESS=1)\n"
         "  --targets FILE             monitor the \"host:port name group\" lines of FILE\n"
         "  --metrics ADDR:PORT        serve /metrics for Prometheus on ADDR:PORT\n"
         "  --metrics-token-file FILE  the bearer token a scraper must send (needed beyond loopback)\n"
         "  --games GAME,GAME          test these games' servers on a schedule ...\n"
         "  --every MINUTES            ... every MINUTES minutes (at least 5)\n"
         "  --version                  print the version\n"
         "  --help                     this text\n";
}
