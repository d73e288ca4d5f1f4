/*
 * Maps three request paths to the route engine, with start first stopping the other labs.
 */
#include "lab/route_routes.h"

#include "http/answers.h"
#include "lab/start_bodies.h"

void startFromBody(RouteEngine& engine, std::string_view bodyText) {
  const RouteStart request = decodeRouteStart(bodyText);
  engine.start(request.game, request.code, request.rounds);
}

void registerRouteRoutes(Router& router, RouteEngine& engine, const LabStops& stops) {
  // The handlers hold references, so the engine and the stops must outlive the router's use of
  // them.
  router.add("/api/rt/start", [&engine, &stops](const httplib::Request& request, httplib::Response& response) {
    stops.stopOthers(Lab::route);
    startFromBody(engine, request.body);
    // Says only that the request was taken: a failure such as "unknown-server" shows up in the
    // state, not here.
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
