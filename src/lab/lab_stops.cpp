#include "lab/lab_stops.h"

#include <vector>

namespace {

const std::vector<Lab>& othersInOrder(Lab starting) {
  static const std::map<Lab, std::vector<Lab>> order = {
      {Lab::game, {Lab::stab, Lab::route, Lab::pre}},
      {Lab::pre, {Lab::game, Lab::stab, Lab::route}},
      {Lab::route, {Lab::game, Lab::stab, Lab::pre}},
      {Lab::stab, {Lab::game, Lab::route, Lab::pre}},
  };
  return order.at(starting);
}

}  // namespace

void LabStops::add(Lab lab, std::function<void()> stop) { stops_[lab] = std::move(stop); }

void LabStops::stopOthers(Lab starting) const {
  for (Lab other : othersInOrder(starting)) {
    const auto found = stops_.find(other);
    if (found != stops_.end()) found->second();
  }
}
