#include "lab/stab_routes.h"

#include "base/request_body.h"

void registerStabRoutes(Router& router, StabEngine& engine, const LabStops& stops) {
  router.add("/api/st/start", [&engine, &stops](const httplib::Request& request, httplib::Response& response) {
    const RequestBody body(request.body);
    int64_t secs = body.integer("secs");
    if (secs < 30 || secs > 900) secs = 180;
    stops.stopOthers(Lab::stab);
    engine.start(body.text("game"), secs, body.texts("codes"));
    writeJSON(response, "ok");
  });
  router.add("/api/st/stop", [&engine](const httplib::Request&, httplib::Response& response) {
    engine.stop();
    writeJSON(response, "ok");
  });
  router.add("/api/st/state", [&engine](const httplib::Request&, httplib::Response& response) {
    writeJSON(response, engine.state());
  });
}
