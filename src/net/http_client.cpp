#include "net/http_client.h"

std::string_view uploadPattern() {
  static const std::string pattern = [] {
    std::string bytes(64 * 1024, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    return bytes;
  }();
  return pattern;
}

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
