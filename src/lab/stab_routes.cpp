#include "lab/stab_routes.h"

#include "http/answers.h"
#include "lab/start_bodies.h"

void registerStabRoutes(Router& router, StabEngine& engine, const LabStops& stops) {
  router.add("/api/st/start", [&engine, &stops](const httplib::Request& request, httplib::Response& response) {
    const StabStart start = decodeStabStart(request.body);
    stops.stopOthers(Lab::stab);
    engine.start(start.game, start.secs, start.codes);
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
