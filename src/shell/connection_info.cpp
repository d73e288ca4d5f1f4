#include "shell/connection_info.h"

#include "http/answers.h"
#include "net/local_address.h"
#include "platform/system.h"
#include "version.h"

namespace {
constexpr auto serviceTimeLimit = std::chrono::seconds(5);
constexpr size_t maxAnswerBytes = 64 * 1024;
}  // namespace

ConnectionInfo::ConnectionInfo(HttpClient& http, const Endpoints& endpoints)
    : http_(http), endpoints_(endpoints) {}

Json ConnectionInfo::publicInfo() {
  std::optional<Json> ip;
  for (const auto& url : endpoints_.ipEchoUrls) {
    std::string body;
    const HttpReply reply = http_.fetch({url, {}, serviceTimeLimit}, {}, body, maxAnswerBytes);
    if (!reply.error.empty()) continue;
    const Json answer = Json::parse(body, nullptr, false);
    if (answer.is_object() && answer.contains("ip")) {
      ip = answer["ip"];
      break;
    }
  }
  if (ip && ip->is_string()) {
    std::lock_guard lock(mu_);
    knownPublicIp_ = ip->get<std::string>();
  }
  const auto local = localAddressToward(endpoints_.localProbeAddress, endpoints_.localProbePort);

  // A dictionary: keys in ascending order.
  Json info = Json::object();
  info["host"] = hostName();
  if (ip) info["ip"] = *ip;
  if (local) info["local"] = *local;
  info["os"] = platformName();
  info["version"] = linkweftVersion;
  return info;
}

void ConnectionInfo::registerRoutes(Router& router) {
  router.add("/api/info", [this](const httplib::Request&, httplib::Response& response) {
    writeJSON(response, publicInfo());
  });
}

std::string ConnectionInfo::knownPublicIp() {
  std::lock_guard lock(mu_);
  return knownPublicIp_;
}

std::string ConnectionInfo::localAddress() {
  return localAddressToward(endpoints_.localProbeAddress, endpoints_.localProbePort).value_or("");
}
