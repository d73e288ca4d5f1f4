#include "http/answers.h"

void writeJSON(httplib::Response& response, const JsonOut& encoded) {
  response.status = 200;
  response.set_content(encoded.ok() ? encoded.text() + "\n" : std::string(), "application/json");
}

void writeJSON(httplib::Response& response, const Json& value) {
  JsonOut out;
  out.value(value);
  writeJSON(response, out);
}

void answerNotFound(httplib::Response& response) {
  response.status = 404;
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_content("404 page not found\n", "text/plain; charset=utf-8");
}
