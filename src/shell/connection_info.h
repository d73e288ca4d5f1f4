#pragma once
// "/api/info": host name, public IPv4 address (from IP-echo services) and the
// local address used for outgoing traffic. Gathered afresh on every request.
#include "base/endpoints.h"
#include "base/json.h"
#include "net/http_client.h"
#include "shell/router.h"

class ConnectionInfo {
 public:
  ConnectionInfo(HttpClient& http, const Endpoints& endpoints);

  Json publicInfo();
  void registerRoutes(Router& router);

 private:
  HttpClient& http_;
  const Endpoints& endpoints_;
};
