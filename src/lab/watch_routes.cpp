/*
 * Binds four paths under "/api/wt" to one WatchEngine. Start decodes its body into a WatchStart
 * and passes the fields on, while state and wait turn the engine's answer into JSON. The handlers
 * hold the engine by reference, so it must outlive the router.
 */
#include "lab/watch_routes.h"

#include "http/answers.h"
#include "lab/start_bodies.h"

#include <charconv>

namespace {

// The alert number a wait asks after; 0 for a missing or bad one.
int64_t alertAfter(const std::string& text) {
  // The whole text has to be a number: "12" gives 12, while "12x" stops early and gives 0, as do
  // an empty text, a negative number and one too large for int64_t.
  int64_t after = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), after);
  return error == std::errc() && end == text.data() + text.size() && after >= 0 ? after : 0;
}

}  // namespace

// The watch stands beside the other lab tests: its start stops none of them.
void registerWatchRoutes(Router& router, WatchEngine& engine) {
  router.add("/api/wt/start", [&engine](const httplib::Request& request, httplib::Response& response) {
    const WatchStart start = decodeWatchStart(request.body);
    engine.start(start.game, start.region, start.hours, start.sound, start.notify);
    writeJSON(response, "ok");
  });
  router.add("/api/wt/stop", [&engine](const httplib::Request&, httplib::Response& response) {
    engine.stop();
    writeJSON(response, "ok");
  });
  router.add("/api/wt/state", [&engine](const httplib::Request&, httplib::Response& response) {
    writeJSON(response, engine.state());
  });
  router.add("/api/wt/wait", [&engine](const httplib::Request& request, httplib::Response& response) {
    const std::optional<WatchEngine::Alert> alert = engine.wait(alertAfter(request.get_param_value("after")));
    JsonOut out;
    if (alert) {
      out.beginObject();
      out.key("alert").value(alert->Number);
      out.key("where").value(alert->Where);
      out.key("start").value(alert->Start);
      out.endObject();
    } else {
      out.null();
    }
    writeJSON(response, out);
  });
}
