#include "lab/game_routes.h"

#include "base/request_body.h"

#include <algorithm>

void startFromBody(GameEngine& engine, std::string_view bodyText) {
  const RequestBody body(bodyText);
  const std::string game = body.text("game");
  int64_t pings = body.integer("pings");
  if (pings < 3 || pings > 50) pings = 10;
  if (game == "*") {
    std::vector<std::string> queue;
    for (const Game& each : engine.games()) queue.push_back(each.ID);
    engine.start(queue, std::max(4, static_cast<int>(pings) / 2), "all", {});
    return;
  }
  if (engine.findGame(game)) engine.start({game}, static_cast<int>(pings), "single", body.texts("codes"));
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
