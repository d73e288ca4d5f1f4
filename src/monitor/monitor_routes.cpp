/*
 * Binds the monitor's HTTP paths to one MonitorEngine that all handlers share. They hold it by
 * reference, so it must outlive the router. The engine does its own locking, and a refused add is
 * the one answer not written by writeJSON.
 */
#include "monitor/monitor_routes.h"

#include "base/request_body.h"
#include "http/answers.h"
#include "monitor/add_target.h"

void registerMonitorRoutes(Router& router, MonitorEngine& engine) {
  router.add("/api/state", [&engine](const httplib::Request&, httplib::Response& response) {
    writeJSON(response, engine.state());
  });
  router.add("/api/start", [&engine](const httplib::Request&, httplib::Response& response) {
    engine.start();
    writeJSON(response, "ok");
  });
  router.add("/api/stop", [&engine](const httplib::Request&, httplib::Response& response) {
    engine.stop();
    writeJSON(response, "ok");
  });
  router.add("/api/config", [&engine](const httplib::Request& request, httplib::Response& response) {
    const RequestBody body(request.body);
    // Leaves the monitor stopped even when neither value is accepted; probing resumes with a later
    // start.
    engine.configure(body.integer("Interval"), body.integer("Timeout"));
    writeJSON(response, "ok");
  });
  router.add("/api/add", [&engine](const httplib::Request& request, httplib::Response& response) {
    const auto target = customTarget(request.body, nextCustomId());
    // A refusal is status 400 with one word: "host" for a host the monitor
    // cannot probe, "limit" when the list is full.
    const char* refusal = !target ? "host\n" : !engine.addTarget(*target) ? "limit\n" : nullptr;
    if (refusal) {
      response.status = 400;
      response.set_content(refusal, "text/plain; charset=utf-8");
      return;
    }
    writeJSON(response, toJson(*target));
  });
  router.add("/api/remove", [&engine](const httplib::Request& request, httplib::Response& response) {
    // An id that matches no target still answers ok, but a running monitor is restarted and its
    // figures begin afresh.
    engine.removeTargets(request.get_param_value("id"));
    writeJSON(response, "ok");
  });
}
