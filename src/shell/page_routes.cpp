#include "shell/page_routes.h"

#include "http/answers.h"
#include "shell/font_files.h"
#include "shell/icon_file.h"
#include "shell/page.h"

namespace {

// Embedded bytes with their type and cache rule, or 404 when there are none.
void answerEmbedded(httplib::Response& response, std::optional<std::string_view> bytes, const char* cacheControl,
                    const char* type) {
  if (!bytes) {
    answerNotFound(response);
    return;
  }
  response.status = 200;
  response.set_header("Cache-Control", cacheControl);
  response.set_content(bytes->data(), bytes->size(), type);
}

}  // namespace

void registerPageRoutes(Router& router) {
  router.add("/", [](const httplib::Request&, httplib::Response& response) {
    response.status = 200;
    const std::string_view page = pageDocument();
    response.set_content(page.data(), page.size(), "text/html; charset=utf-8");
  });
  router.add("/favicon.ico", [](const httplib::Request&, httplib::Response& response) {
    // Asked for by the browser on its own, whatever the page says.
    answerEmbedded(response, iconFile(), "no-cache", "image/x-icon");
  });
  static constexpr std::string_view fontsPath = "/fonts/";
  router.add(std::string(fontsPath), [](const httplib::Request& request, httplib::Response& response) {
    // Fonts change only with the program, so the browser never needs to ask again.
    answerEmbedded(response, fontFile(std::string_view(request.path).substr(fontsPath.size())),
                   "max-age=31536000, immutable", "font/woff2");
  });
  static constexpr std::string_view modulesPath = "/js/";
  router.add(std::string(modulesPath), [](const httplib::Request& request, httplib::Response& response) {
    // A later version on a reused port must not run these with its own page.
    answerEmbedded(response, pageModule(std::string_view(request.path).substr(modulesPath.size())), "no-cache",
                   "text/javascript; charset=utf-8");
  });
}
