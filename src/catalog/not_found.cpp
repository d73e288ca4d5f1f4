#include "catalog/not_found.h"

void answerNotFound(httplib::Response& response) {
  response.status = 404;
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_content("404 page not found\n", "text/plain; charset=utf-8");
}
