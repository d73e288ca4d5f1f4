#include "shell/page_routes.h"

#include "catalog/not_found.h"
#include "shell/font_files.h"
#include "shell/page.h"

void registerPageRoutes(Router& router) {
  router.add("/", [](const httplib::Request&, httplib::Response& response) {
    response.status = 200;
    const std::string_view page = pageDocument();
    response.set_content(page.data(), page.size(), "text/html; charset=utf-8");
  });
  static constexpr std::string_view fontsPath = "/fonts/";
  router.add(std::string(fontsPath), [](const httplib::Request& request, httplib::Response& response) {
    const auto bytes = fontFile(std::string_view(request.path).substr(fontsPath.size()));
    if (!bytes) {
      answerNotFound(response);
      return;
    }
    response.status = 200;
    // Fonts change only with the program, so the browser never needs to ask again.
    response.set_header("Cache-Control", "max-age=31536000, immutable");
    response.set_content(bytes->data(), bytes->size(), "font/woff2");
  });
  static constexpr std::string_view modulesPath = "/js/";
  router.add(std::string(modulesPath), [](const httplib::Request& request, httplib::Response& response) {
    const auto bytes = pageModule(std::string_view(request.path).substr(modulesPath.size()));
    if (!bytes) {
      answerNotFound(response);
      return;
    }
    response.status = 200;
    // A later version on a reused port must not run these with its own page.
    response.set_header("Cache-Control", "no-cache");
    response.set_content(bytes->data(), bytes->size(), "text/javascript; charset=utf-8");
  });
}
