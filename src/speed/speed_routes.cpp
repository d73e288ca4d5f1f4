#include "speed/speed_routes.h"

#include "base/request_body.h"
#include "http/answers.h"

void registerSpeedRoutes(Router& router, SpeedTest& test) {
  router.add("/api/speed", [&test](const httplib::Request& request, httplib::Response& response) {
    writeJSON(response, toJson(test.speedTest(request.get_param_value("src"))));
  });
  router.add("/api/speed/start", [&test](const httplib::Request& request, httplib::Response& response) {
    if (!test.start(RequestBody(request.body).text("src"))) {
      response.status = 400;
      response.set_content("src\n", "text/plain; charset=utf-8");
      return;
    }
    writeJSON(response, "ok");
  });
  router.add("/api/speed/stop", [&test](const httplib::Request&, httplib::Response& response) {
    test.stop();
    writeJSON(response, "ok");
  });
  router.add("/api/speed/state", [&test](const httplib::Request&, httplib::Response& response) {
    writeJSON(response, test.state());
  });
  router.add("/api/speedsources", [&test](const httplib::Request&, httplib::Response& response) {
    Json names = Json::array();
    for (const auto& source : test.sources()) names.push_back(source.name);
    writeJSON(response, names);
  });
}
