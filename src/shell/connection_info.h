#pragma once
// "/api/info": host name, public IPv4 address (from IP-echo services), the
// local address used for outgoing traffic, the system and the program's
// version. Gathered afresh on every request; the last public address learned
// is remembered for the history's records.
#include "base/endpoints.h"
#include "base/json.h"
#include "http/router.h"
#include "net/http_client.h"

#include <mutex>
#include <string>

class ConnectionInfo {
 public:
  ConnectionInfo(HttpClient& http, const Endpoints& endpoints);

  Json publicInfo();
  void registerRoutes(Router& router);

  // The public address the last answer named; empty before one did.
  std::string knownPublicIp();
  // The local address outgoing traffic leaves from now; empty when there is no route.
  std::string localAddress();

 private:
  HttpClient& http_;
  const Endpoints& endpoints_;
  std::mutex mu_;
  std::string knownPublicIp_;
};
