/*
 * Turns the text of a targets file into a list of targets, or into one message about the first bad
 * line, dropping the targets read before it. In each line the first word is the address, the last
 * the group, and those between form the name. Host and port checks are shared with targets added
 * over HTTP.
 */
#include "monitor/targets_file.h"

#include "monitor/add_target.h"
#include "monitor/monitor_engine.h"

#include <sstream>

namespace {

bool knownGroup(const std::string& group) {
  return group == "ir" || group == "intl" || group == "game" || group == "custom";
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> found;
  for (std::string word; in >> word;) found.push_back(word);
  return found;
}

// The target of one line, or what is wrong with it.
std::variant<Target, std::string> lineTarget(const std::string& line) {
  const std::vector<std::string> parts = words(line);
  if (parts.size() < 3) return std::string("needs host:port, a name and a group");
  std::string host;
  std::string portText;
  if (!splitHostPort(parts.front(), host, portText) || !probeableHost(host)) {
    return "\"" + parts.front() + "\" is no host:port";
  }
  // A host without a port leaves portText empty, which portNumber refuses, so 443 is not assumed
  // here.
  const auto port = portNumber(portText);
  if (!port || *port == 0) return "\"" + parts.front() + "\" needs a port from 1 to 65535";
  if (!knownGroup(parts.back())) return "unknown group \"" + parts.back() + "\" (ir, intl, game or custom)";
  Target target;
  target.Host = host;
  target.Port = *port;
  target.Group = parts.back();
  // Blanks between words shrink to one: "a:1 My   Host ir" is named "My Host".
  for (size_t i = 1; i + 1 < parts.size(); ++i) target.Name += (i > 1 ? " " : "") + parts[i];
  return target;
}

}  // namespace

std::variant<std::vector<Target>, std::string> parseTargetsFile(const std::string& text) {
  std::vector<Target> targets;
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    // Without this, an empty line ending in CRLF would count as a bad line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    auto parsed = lineTarget(line);
    if (auto* error = std::get_if<std::string>(&parsed)) return "line " + std::to_string(number) + ": " + *error;
    if (targets.size() == MonitorEngine::maxTargets) {
      return "line " + std::to_string(number) + ": more than " + std::to_string(MonitorEngine::maxTargets) +
             " targets";
    }
    Target target = std::get<Target>(std::move(parsed));
    // Skipped lines use up no id: after a comment line, the first target is still "t1".
    target.ID = "t" + std::to_string(targets.size() + 1);
    targets.push_back(std::move(target));
  }
  if (targets.empty()) return std::string("no targets in the file");
  return targets;
}
