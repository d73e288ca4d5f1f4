/*
 * Maps three request paths to the pre-check engine, with start first stopping the other labs.
 */
#include "lab/pre_routes.h"

#include "http/answers.h"
#include "lab/start_bodies.h"

void startFromBody(PreEngine& engine, std::string_view bodyText) {
  const PreStart request = decodePreStart(bodyText);
  engine.start(request.game, request.secs, request.codes);
}

void registerPreRoutes(Router& router, PreEngine& engine, const LabStops& stops) {
  // The handlers hold references, so the engine and the stops must outlive the router's use of
  // them.
  router.add("/api/pre/start", [&engine, &stops](const httplib::Request& request, httplib::Response& response) {
    stops.stopOthers(Lab::pre);
    startFromBody(engine, request.body);
    // Sent once the run is under way, not when it ends; an unknown game gets the same answer.
    writeJSON(response, "ok");
  });
  router.add("/api/pre/stop", [&engine](const httplib::Request&, httplib::Response& response) {
    engine.stop();
    writeJSON(response, "ok");
  });
  router.add("/api/pre/state", [&engine](const httplib::Request&, httplib::Response& response) {
    writeJSON(response, engine.state());
  });
}
