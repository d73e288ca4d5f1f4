#pragma once
// One game-lab test at a time: the start of each lab's test first stops the
// other labs, in an order fixed per starting lab. Each lab adds its stop hook
// here at start-up; labs that were never added are skipped.
#include <functional>
#include <map>

enum class Lab { game, pre, route, stab };

class LabStops {
 public:
  // Called while wiring, before any request is served; read-only afterwards.
  void add(Lab lab, std::function<void()> stop);
  // Calls the stop hooks of the other labs, one after the other.
  void stopOthers(Lab starting) const;

 private:
  std::map<Lab, std::function<void()>> stops_;
};
