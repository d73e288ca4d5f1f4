#include "catalog/games_route.h"

#include "catalog/catalog.h"
#include "http/answers.h"

void registerGamesRoutes(Router& router, std::function<bool()> icmpSupported) {
  router.add("/api/games", [icmpSupported = std::move(icmpSupported)](const httplib::Request&,
                                                                     httplib::Response& response) {
    Json list = Json::array();
    for (const auto& game : games()) list.push_back(toJson(game));
    Json out = Json::object();
    out["games"] = std::move(list);
    out["icmp"] = icmpSupported();
    writeJSON(response, out);
  });
}
