#pragma once
// The scrapers' listener: "/metrics" only, on an address of the user's
// choice, with workers of its own so that a slow scraper never holds the
// page's. A scraper names whatever address it scrapes, so the page's Host
// and Origin rules do not apply; a bearer token guards it instead.
#include "http/guarded_listener.h"

#include <functional>
#include <optional>
#include <string>
#include <thread>

class MetricsListener {
 public:
  struct Answer {
    std::string contentType;
    std::string body;
  };
  // Makes one scrape's answer for the request's Accept header.
  using Scrape = std::function<Answer(const std::string& accept)>;

  // token empty: none asked for.
  MetricsListener(Scrape scrape, std::string token);
  ~MetricsListener();

  // Binds host:port (0: any free port) and serves on a thread of its own; the error text when it cannot bind.
  std::optional<std::string> start(const std::string& host, int port);
  int port() const { return port_; }

 private:
  bool authorized(const std::string& header) const;

  const Scrape scrape_;
  const std::string token_;
  GuardedListener server_;
  int port_ = 0;
  std::jthread serving_;
};

// True for an address in 127.0.0.0/8, ::1 and "localhost".
bool loopbackHost(const std::string& host);
