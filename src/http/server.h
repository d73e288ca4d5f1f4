#pragma once
// The loopback HTTP listener. Every request, whatever its method, goes through
// the router. Requests for another host name or from another site's page are
// refused before any handler runs, so that no web site can drive the program
// through the user's browser (DNS rebinding, cross-site requests, and what a
// browser sends without an Origin: pictures, frames, links).
#include "http/guarded_listener.h"
#include "http/router.h"

#include <httplib.h>

#include <optional>
#include <string>

class HttpServer {
 public:
  explicit HttpServer(const Router& router);

  // Opens the listener on 127.0.0.1 with the preferred port when it is free
  // (0 for none), else with a port the system picks; the error text when
  // neither opens.
  std::optional<std::string> listenLoopback(int preferredPort);
  int port() const { return port_; }
  std::string address() const;

  // Serves until stop(); returns when the server has stopped.
  void serve();
  bool serving() const { return server_.is_running(); }
  void stop();

 private:
  bool allowed(const httplib::Request& request) const;
  void dispatch(const httplib::Request& request, httplib::Response& response) const;
  void dispatchWithBody(const httplib::Request& request, httplib::Response& response,
                        const httplib::ContentReader& reader) const;

  const Router& router_;
  GuardedListener server_;
  int port_ = 0;
};
