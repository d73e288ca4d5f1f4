#include "lab/pre_routes.h"

#include "base/request_body.h"

void startPreFromBody(PreEngine& engine, std::string_view bodyText) {
  const RequestBody body(bodyText);
  int64_t secs = body.integer("secs");
  if (secs < 10 || secs > 120) secs = 25;
  engine.start(body.text("game"), secs, body.texts("codes"));
}

void registerPreRoutes(Router& router, PreEngine& engine, const LabStops& stops) {
  router.add("/api/pre/start", [&engine, &stops](const httplib::Request& request, httplib::Response& response) {
    stops.stopOthers(Lab::pre);
    startPreFromBody(engine, request.body);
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
