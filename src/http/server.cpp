#include "http/server.h"

#include "net/listen_error.h"
#include "net/listen_options.h"

#include <strings.h>

namespace {

constexpr size_t maxBodyBytes = 1 << 20;
// Slow requests (a speed test, connection info) and the browser's idle
// keep-alive connections each hold a worker; leave room for all of them.
constexpr size_t workerCount = 32;

}  // namespace

HttpServer::HttpServer(const Router& router) : router_(router) {
  server_.new_task_queue = [] { return new httplib::ThreadPool(workerCount); };
  server_.set_payload_max_length(maxBodyBytes);
  server_.set_socket_options([](socket_t socket) { setOwnPortOptions(static_cast<intptr_t>(socket)); });
  server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    // No answer is compressed, whatever the client accepts: on loopback that
    // saves nothing, and the server's brotli runs at its slowest setting (a
    // month's export took 20 s for a browser instead of 0.4 s, and every poll
    // paid for it too). The server reads the header again when it answers.
    const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
    if (allowed(request)) return httplib::Server::HandlerResponse::Unhandled;
    response.status = 403;
    response.set_content("forbidden\n", "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  });
  const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    dispatch(request, response);
  };
  server_.Get(".*", handler);
  server_.Post(".*", handler);
  server_.Put(".*", handler);
  server_.Patch(".*", handler);
  server_.Delete(".*", handler);
  server_.Options(".*", handler);
}

std::optional<std::string> HttpServer::listenLoopback(int preferredPort) {
  if (preferredPort > 0 && server_.bind_to_port("127.0.0.1", preferredPort)) {
    port_ = preferredPort;
    return std::nullopt;
  }
  const int port = server_.bind_to_any_port("127.0.0.1");
  if (port <= 0) return loopbackListenError();
  port_ = port;
  return std::nullopt;
}

std::string HttpServer::address() const { return "http://127.0.0.1:" + std::to_string(port_); }

void HttpServer::serve() { server_.listen_after_bind(); }

void HttpServer::stop() { server_.stop(); }

bool HttpServer::allowed(const httplib::Request& request) const {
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
  // answer or the page.
  if (!response.has_header("Accept-Ranges")) const_cast<httplib::Request&>(request).ranges.clear();
}
