#include "lab/route_routes.h"

#include "base/request_body.h"

void startFromBody(RouteEngine& engine, std::string_view bodyText) {
  const RequestBody body(bodyText);
  int64_t rounds = body.integer("rounds");
  if (rounds < 5 || rounds > 200) rounds = 30;
  engine.start(body.text("game"), body.text("code"), rounds);
}

void registerRoute(Router& router, RouteEngine& engine, const LabStops& stops) {
  router.add("/api/rt/start", [&engine, &stops](const httplib::Request& request, httplib::Response& response) {
    stops.stopOthers(Lab::route);
    startFromBody(engine, request.body);
    writeJSON(response, "ok");
  });
  router.add("/api/rt/stop", [&engine](const httplib::Request&, httplib::Response& response) {
    engine.stop();
    writeJSON(response, "ok");
  });
  router.add("/api/rt/state", [&engine](const httplib::Request&, httplib::Response& response) {
    writeJSON(response, engine.state());
  });
}
