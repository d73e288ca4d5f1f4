#include "net/http_client.h"

HttpReply HttpClient::fetch(const HttpGet& request, std::stop_token token, std::string& body,
                            size_t maxBytes) {
  body.clear();
  bool tooLarge = false;
  HttpReply reply = stream(request, token, [&](std::string_view chunk) {
    if (body.size() + chunk.size() > maxBytes) {
      tooLarge = true;
      return false;
    }
    body.append(chunk);
    return true;
  });
  if (tooLarge) reply.error = "body larger than " + std::to_string(maxBytes) + " bytes";
  return reply;
}
