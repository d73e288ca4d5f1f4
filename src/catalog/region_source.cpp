#include "catalog/region_source.h"

#include "base/json_writer.h"
#include "http/answers.h"

RegionSource::RegionSource(ValveRegions& valve, bool demoMode, DemoRegions demoRegions)
    : valve_(valve), demoMode_(demoMode), demoRegions_(std::move(demoRegions)) {}

RegionList RegionSource::gameRegionList(const Game& game, std::stop_token token) {
  if (game.SteamApp <= 0) return RegionList{game.Regions, "", ""};
  if (demoMode_) return RegionList{demoRegions_(), "demo", ""};
  return valve_.valveRegions(game.SteamApp, token);
}

void RegionSource::registerRoutes(Router& router) {
  router.add("/api/gt/regions", [this](const httplib::Request& request, httplib::Response& response) {
    const auto game = findGame(request.get_param_value("game"));
    if (!game) {
      answerNotFound(response);
      return;
    }
    const RegionList list = gameRegionList(*game);
    Json out = Json::object();
    out["regions"] = toJson(list.regions);
    out["source"] = list.source;
    if (!list.error.empty()) out["error"] = list.error;
    writeJSON(response, out);
  });
}
