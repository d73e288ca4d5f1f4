#include "lab/game_routes.h"

#include "http/answers.h"
#include "lab/start_bodies.h"

#include <algorithm>

void startFromBody(GameEngine& engine, std::string_view bodyText) {
  const GameStart request = decodeGameStart(bodyText);
  if (request.game == "*") {
    std::vector<std::string> queue;
    for (const Game& each : engine.games()) queue.push_back(each.ID);
    engine.start(queue, std::max(4, request.pings / 2), "all", {});
    return;
  }
  if (engine.findGame(request.game)) engine.start({request.game}, request.pings, "single", request.codes);
}

void registerGameRoutes(Router& router, GameEngine& engine, const LabStops& stops) {
  router.add("/api/gt/start", [&engine, &stops](const httplib::Request& request, httplib::Response& response) {
    stops.stopOthers(Lab::game);
    startFromBody(engine, request.body);
    writeJSON(response, "ok");
  });
  router.add("/api/gt/stop", [&engine](const httplib::Request&, httplib::Response& response) {
    engine.stop();
    writeJSON(response, "ok");
  });
  router.add("/api/gt/state", [&engine](const httplib::Request&, httplib::Response& response) {
    writeJSON(response, engine.state());
  });
}
