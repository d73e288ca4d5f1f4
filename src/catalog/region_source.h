#pragma once
// Chooses a game's region list (catalogue, demo relays or Steam) and answers
// "/api/gt/regions".
#include "catalog/relay_regions.h"
#include "http/router.h"

#include <functional>
#include <vector>

class RegionSource {
 public:
  using DemoRegions = std::function<std::vector<Region>()>;

  // demoRegions gives the synthetic relay list used in demo mode.
  RegionSource(ValveRegions& valve, bool demoMode, DemoRegions demoRegions);

  RegionList gameRegionList(const Game& game, std::stop_token token = {});
  void registerRoutes(Router& router);

 private:
  ValveRegions& valve_;
  const bool demoMode_;
  const DemoRegions demoRegions_;
};
