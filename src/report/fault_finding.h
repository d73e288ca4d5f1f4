#pragma once
// Where the trouble of a period lies, judged by what the monitor's groups
// showed over the same minutes, and the figures that support it.
#include "report/report_data.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

enum class FaultPlace {
  none,           // no host failed a minute
  own,            // every group failed together: the player's connection or modem
  international,  // Iranian hosts fine, international hosts failing
  game,           // only game servers failing
  oneHost,        // a single host failing while the others answer
  dns,            // mostly name lookups that found no address
  mixed,          // no pattern holds most of the minutes
};

struct GroupFigures {
  std::string group;
  int64_t sent = 0;
  int64_t received = 0;
  std::optional<double> avgMs;
  std::optional<double> lossPercent() const;
};

struct Finding {
  FaultPlace place = FaultPlace::none;
  std::string host;  // the host, when one alone failed
  std::map<FaultPlace, int> minutes;  // minutes with trouble, by pattern
  int worstHour = -1;  // local hour of day with the highest loss; -1 without data
  std::vector<GroupFigures> period;  // each group with data, in the monitor's order
  std::vector<GroupFigures> worst;   // the same groups within the worst hour
};

Finding findFault(const std::vector<GroupMinute>& minutes);

// Outages of all hosts merged where they overlap, clipped to the period.
struct OutageTotal {
  int count = 0;
  int64_t seconds = 0;
};
OutageTotal outageTotal(const std::vector<ReportOutage>& outages, int64_t from, int64_t to);
