#pragma once
// Outgoing HTTP(S) GET requests: the system's TLS, the proxy from the
// environment, redirects followed. libcurl on Linux, WinHTTP on Windows.
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

struct HttpGet {
  std::string url;
  std::vector<std::string> headers;          // "Name: value"
  std::chrono::milliseconds timeLimit{0};    // the whole exchange; 0 means none
};

struct HttpReply {
  bool responded = false;  // a status line and headers arrived
  int status = 0;
  std::string contentType;
  std::string error;       // empty when the body ended normally or the reader stopped it
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // Sends the request and hands the body to onChunk piece by piece. onChunk
  // returns false to stop reading; that is not an error.
  virtual HttpReply stream(const HttpGet& request, std::stop_token token,
                           const std::function<bool(std::string_view)>& onChunk) = 0;

  // Reads the whole body into body; a body above maxBytes is an error.
  HttpReply fetch(const HttpGet& request, std::stop_token token, std::string& body, size_t maxBytes);
};

// The platform's client.
std::unique_ptr<HttpClient> makeSystemHttpClient();
