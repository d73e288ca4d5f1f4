#include "lab/lab_stops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LabStops, EachStartStopsTheOtherLabsInItsOrder) {
  std::vector<std::string> calls;
  LabStops stops;
  stops.add(Lab::game, [&] { calls.push_back("game"); });
  stops.add(Lab::pre, [&] { calls.push_back("pre"); });
  stops.add(Lab::route, [&] { calls.push_back("route"); });
  stops.add(Lab::stab, [&] { calls.push_back("stab"); });
  const std::pair<Lab, std::vector<std::string>> cases[] = {
      {Lab::game, {"stab", "route", "pre"}},
      {Lab::pre, {"game", "stab", "route"}},
      {Lab::route, {"game", "stab", "pre"}},
      {Lab::stab, {"game", "route", "pre"}},
  };
  for (const auto& [starting, expected] : cases) {
    calls.clear();
    stops.stopOthers(starting);
    EXPECT_EQ(calls, expected);
  }
}

TEST(LabStops, LabsNotAddedAreSkipped) {
  std::vector<std::string> calls;
  LabStops stops;
  stops.add(Lab::game, [&] { calls.push_back("game"); });
  stops.stopOthers(Lab::game);
  EXPECT_TRUE(calls.empty());
  stops.stopOthers(Lab::stab);
  EXPECT_EQ(calls, std::vector<std::string>{"game"});
}

}  // namespace
