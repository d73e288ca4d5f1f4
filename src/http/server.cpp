#include "http/server.h"

#include "net/listen_error.h"
#include "net/listen_options.h"

#include <strings.h>

namespace {

constexpr size_t maxBodyBytes = 1 << 20;
// The library matches every path against a regular expression whose depth of
// recursion, on a worker's stack, grows with the path's length; no route's
// path comes near this.
constexpr size_t longestPath = 1024;
// Slow requests (a speed test, connection info) and the browser's idle
// keep-alive connections each hold a worker; leave room for all of them.
constexpr size_t workerCount = 32;

// A browser names where a request comes from; the only one another site may
// start is opening the page itself, as a link or a typed address does. (A
// browser too old to name the destination names a frame's mode differently.)
bool foreignFetch(const httplib::Request& request) {
  const std::string site = request.get_header_value("Sec-Fetch-Site");
  if (site != "cross-site" && site != "same-site") return false;
  const std::string destination = request.get_header_value("Sec-Fetch-Dest");
  const bool openingPage = request.method == "GET" && request.path == "/" &&
                           request.get_header_value("Sec-Fetch-Mode") == "navigate" &&
                           (destination == "document" || destination.empty());
  return !openingPage;
}

}  // namespace

HttpServer::HttpServer(const Router& router) : router_(router), server_(workerCount, RequestBounds{}) {
  server_.set_payload_max_length(maxBodyBytes);
  server_.set_socket_options([](socket_t socket) { setOwnPortOptions(static_cast<intptr_t>(socket)); });
  server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    // No answer is compressed, whatever the client accepts: on loopback that
    // saves nothing, and the server's brotli runs at its slowest setting (a
    // month's export took 20 s for a browser instead of 0.4 s, and every poll
    // paid for it too). The server reads the header again when it answers.
    const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
    if (!allowed(request)) {
      response.status = 403;
      response.set_content("forbidden\n", "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (request.path.size() > longestPath) {
      response.status = 414;
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    dispatch(request, response);
  };
  // Bodies are read here, not by the library, which keeps no bound on a
  // chunked one.
  const auto withBody = [this](const httplib::Request& request, httplib::Response& response,
                               const httplib::ContentReader& reader) { dispatchWithBody(request, response, reader); };
  server_.Get(".*", handler);
  server_.Post(".*", withBody);
  server_.Put(".*", withBody);
  server_.Patch(".*", withBody);
  server_.Delete(".*", withBody);
  server_.Options(".*", handler);
}

std::optional<std::string> HttpServer::listenLoopback(int preferredPort) {
  if (preferredPort > 0 && server_.bind_to_port("127.0.0.1", preferredPort)) {
    port_ = preferredPort;
  } else {
    const int port = server_.bind_to_any_port("127.0.0.1");
    if (port <= 0) return loopbackListenError();
    port_ = port;
  }
  server_.deepenBacklog();
  return std::nullopt;
}

std::string HttpServer::address() const { return "http://127.0.0.1:" + std::to_string(port_); }

void HttpServer::serve() { server_.listen_after_bind(); }

void HttpServer::stop() { server_.stop(); }

bool HttpServer::allowed(const httplib::Request& request) const {
  if (foreignFetch(request)) return false;
  const std::string port = std::to_string(port_);
  const std::string host = request.get_header_value("Host");
  const bool ownHost = host == "127.0.0.1:" + port || strcasecmp(host.c_str(), ("localhost:" + port).c_str()) == 0;
  if (!ownHost) return false;
  if (!request.has_header("Origin")) return true;
  const std::string origin = request.get_header_value("Origin");
  return origin == "http://127.0.0.1:" + port || strcasecmp(origin.c_str(), ("http://localhost:" + port).c_str()) == 0;
}

void HttpServer::dispatch(const httplib::Request& request, httplib::Response& response) const {
  if (const Handler* handler = router_.match(request.path)) {
    (*handler)(request, response);
  } else {
    response.status = 404;
  }
  // The server would cut any answer to the request's byte ranges after this;
  // only answers that offer ranges (files, pictures) are cut, never a JSON
  // answer or the page. Several ranges get the whole file: each would be a
  // copy of its part in memory.
  if (!response.has_header("Accept-Ranges") || request.ranges.size() > 1) {
    const_cast<httplib::Request&>(request).ranges.clear();
  }
}

void HttpServer::dispatchWithBody(const httplib::Request& request, httplib::Response& response,
                                  const httplib::ContentReader& reader) const {
  // No route takes a form: its body is read as any other, and the library's
  // form parser (regular expressions again) never sees it.
  if (request.is_multipart_form_data()) const_cast<httplib::Request&>(request).headers.erase("Content-Type");
  std::string body;
  bool tooLarge = false;
  // Past the bound the rest is read and dropped, so that the connection can
  // serve the next request; the stream ends a body far past it.
  const bool read = reader([&](const char* data, size_t size) {
    tooLarge = tooLarge || body.size() + size > maxBodyBytes;
    if (!tooLarge) body.append(data, size);
    return true;
  });
  if (tooLarge || response.status == 413) {
    response.status = 413;
    response.set_content("too large\n", "text/plain; charset=utf-8");
    return;
  }
  if (!read) {
    response.status = 400;
    return;
  }
  const_cast<httplib::Request&>(request).body = std::move(body);
  dispatch(request, response);
}
