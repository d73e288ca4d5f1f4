#include "catalog/catalog.h"

#include <algorithm>
#include <utility>

Json toJson(const Region& region) {
  Json out = Json::object();
  out["code"] = region.Code;
  out["name"] = region.Name;
  out["city"] = region.City;
  out["cc"] = region.CC;
  out["lat"] = region.Lat;
  out["lon"] = region.Lon;
  out["host"] = region.Host;
  out["port"] = region.Port;
  out["method"] = region.Method;
  out["kind"] = region.Kind;
  return out;
}

Json toJson(const std::vector<Region>& regions) {
  if (regions.empty()) return nullptr;
  Json out = Json::array();
  for (const auto& region : regions) out.push_back(toJson(region));
  return out;
}

Json toJson(const Game& game) {
  Json out = Json::object();
  out["id"] = game.ID;
  out["name"] = game.Name;
  out["genre"] = game.Genre;
  out["colors"] = Json::array({game.Colors[0], game.Colors[1]});
  out["thr"] = Json::array({game.Thr[0], game.Thr[1], game.Thr[2]});
  if (game.SteamApp != 0) out["steamApp"] = game.SteamApp;
  out["regions"] = toJson(game.Regions);
  out["note"] = game.Note;
  return out;
}

const std::map<std::string, DC>& dcByRegion() {
  static const std::map<std::string, DC> table = {
      {"us-east-1", {"Virginia", "US", 38.9, -77}},
      {"us-east-2", {"Ohio", "US", 40, -83}},
      {"us-west-1", {"California", "US", 37.4, -122}},
      {"us-west-2", {"Oregon", "US", 45.8, -119.7}},
      {"ca-central-1", {"Montreal", "CA", 45.5, -73.6}},
      {"sa-east-1", {"São Paulo", "BR", -23.5, -46.6}},
      {"eu-central-1", {"Frankfurt", "DE", 50.1, 8.7}},
      {"eu-west-1", {"Dublin", "IE", 53.3, -6.3}},
      {"eu-west-2", {"London", "GB", 51.5, -0.1}},
      {"eu-west-3", {"Paris", "FR", 48.9, 2.35}},
      {"eu-north-1", {"Stockholm", "SE", 59.3, 18.1}},
      {"eu-south-1", {"Milan", "IT", 45.5, 9.2}},
      {"eu-south-2", {"Spain", "ES", 41.6, -0.9}},
      {"eu-central-2", {"Zurich", "CH", 47.4, 8.5}},
      {"me-south-1", {"Bahrain", "BH", 26.1, 50.6}},
      {"me-central-1", {"UAE", "AE", 24.5, 54.4}},
      {"ap-south-1", {"Mumbai", "IN", 19.1, 72.9}},
      {"ap-northeast-1", {"Tokyo", "JP", 35.7, 139.7}},
      {"ap-northeast-2", {"Seoul", "KR", 37.6, 127}},
      {"ap-southeast-1", {"Singapore", "SG", 1.35, 103.8}},
      {"ap-southeast-2", {"Sydney", "AU", -33.9, 151.2}},
      {"ap-east-1", {"Hong Kong", "HK", 22.3, 114.2}},
      {"af-south-1", {"Cape Town", "ZA", -33.9, 18.4}},
  };
  return table;
}

const std::map<std::string, std::string>& popCountry() {
  static const std::map<std::string, std::string> table = {
      {"ams", "NL"}, {"atl", "US"}, {"bom", "IN"}, {"can", "CN"}, {"dfw", "US"}, {"dxb", "AE"}, {"eat", "US"},
      {"fra", "DE"}, {"gru", "BR"}, {"hel", "FI"}, {"hkg", "HK"}, {"iad", "US"}, {"jnb", "ZA"}, {"lax", "US"},
      {"lhr", "GB"}, {"lim", "PE"}, {"lux", "LU"}, {"maa", "IN"}, {"mad", "ES"}, {"par", "FR"}, {"pwj", "CN"},
      {"pwu", "CN"}, {"pwz", "CN"}, {"scl", "CL"}, {"sea", "US"}, {"sgp", "SG"}, {"sha", "CN"}, {"sto", "SE"},
      {"syd", "AU"}, {"tyo", "JP"}, {"vie", "AT"}, {"waw", "PL"}, {"ord", "US"}, {"seo", "KR"}, {"tsn", "CN"},
      {"ctu", "CN"}, {"ist", "TR"}, {"mil", "IT"}, {"bru", "BE"}, {"eze", "AR"}, {"bog", "CO"}, {"dub", "IE"},
  };
  return table;
}

const std::vector<Region>& battleNetRegions() {
  static const std::vector<Region> regions = {
      directR("eu1", "Europe 1", "Paris", "FR", 48.9, 2.35, "185.60.114.159"),
      directR("eu2", "Europe 2", "Paris", "FR", 48.9, 2.35, "185.60.112.157"),
      directR("usc", "US Central", "Chicago", "US", 41.9, -87.6, "24.105.62.129"),
      directR("usw", "US West", "Los Angeles", "US", 34, -118.2, "24.105.30.129"),
  };
  return regions;
}

Region awsR(const std::string& code, const std::string& name) {
  Region region;
  region.Code = code;
  region.Name = name;
  if (auto it = dcByRegion().find(code); it != dcByRegion().end()) {
    region.City = it->second.City;
    region.CC = it->second.CC;
    region.Lat = it->second.Lat;
    region.Lon = it->second.Lon;
  }
  region.Host = "ec2." + code + ".amazonaws.com";
  region.Port = 443;
  region.Method = "tcp";
  region.Kind = "dc";
  return region;
}

Region directR(const std::string& code, const std::string& name, const std::string& city, const std::string& cc,
               double lat, double lon, const std::string& host) {
  return Region{code, name, city, cc, lat, lon, host, 443, "auto", "direct"};
}

namespace {

using Names = std::vector<std::pair<std::string, std::string>>;

std::vector<Region> aws(const Names& names) {
  std::vector<Region> regions;
  for (const auto& [code, name] : names) regions.push_back(awsR(code, name));
  return regions;
}

std::vector<Region> battleNetAnd(const Names& names) {
  std::vector<Region> regions = battleNetRegions();
  for (auto& region : aws(names)) regions.push_back(std::move(region));
  return regions;
}

Game game(std::string id, std::string name, std::string genre, std::string accent, std::string dark,
          std::array<double, 3> thr, int steamApp, std::vector<Region> regions) {
  Game out;
  out.ID = std::move(id);
  out.Name = std::move(name);
  out.Genre = std::move(genre);
  out.Colors = {std::move(accent), std::move(dark)};
  out.Thr = thr;
  out.SteamApp = steamApp;
  out.Regions = std::move(regions);
  out.Note = steamApp > 0 ? "valve" : out.ID;
  return out;
}

}  // namespace

std::vector<Game> games() {
  constexpr std::array<double, 3> fast = {40, 70, 100};
  constexpr std::array<double, 3> moba = {60, 100, 150};
  std::vector<Region> lol = {
      directR("euw", "EUW", "Amsterdam", "NL", 52.4, 4.9, "104.160.141.3"),
      directR("eune", "EUNE", "Frankfurt", "DE", 50.1, 8.7, "104.160.142.3"),
      directR("na", "NA", "Chicago", "US", 41.9, -87.6, "104.160.131.3"),
      directR("lan", "LAN", "Miami", "US", 25.8, -80.2, "104.160.136.3"),
      directR("br", "BR", "São Paulo", "BR", -23.5, -46.6, "104.160.152.3"),
      directR("oce", "OCE", "Sydney", "AU", -33.9, 151.2, "104.160.156.1"),
  };
  for (auto& region : aws({{"me-south-1", "ME (Middle East)"}, {"ap-northeast-2", "KR"}, {"ap-northeast-1", "JP"}})) {
    lol.push_back(std::move(region));
  }

  std::vector<Game> out;
  out.push_back(game("cs2", "Counter-Strike 2", "fps", "#f0a020", "#3a2a10", fast, 730, {}));
  out.push_back(game("dota2", "Dota 2", "moba", "#e0402a", "#2a0e0a", moba, 570, {}));
  out.push_back(game("deadlock", "Deadlock", "hero", "#c9a86a", "#1e1a14", fast, 1422450, {}));
  out.push_back(game("wow", "World of Warcraft", "mmo", "#3aa0ff", "#0a1a30", {80, 150, 250}, 0,
                     battleNetAnd({{"ap-northeast-2", "Korea"},
                                   {"ap-east-1", "Taiwan (≈Hong Kong)"},
                                   {"ap-southeast-2", "Oceania"}})));
  out.push_back(game("ow2", "Overwatch 2", "hero", "#ff9c20", "#2a1606", fast, 0,
                     battleNetAnd({{"me-south-1", "Middle East"},
                                   {"ap-northeast-2", "Asia – Korea"},
                                   {"ap-northeast-1", "Asia – Japan"},
                                   {"ap-southeast-2", "Australia"},
                                   {"sa-east-1", "Brazil"}})));
  out.push_back(game("lol", "League of Legends", "moba", "#c8aa6e", "#0a1428", moba, 0, std::move(lol)));
  out.push_back(game("valorant", "VALORANT", "fps", "#ff4655", "#1a0a0e", fast, 0,
                     aws({{"eu-central-1", "EU – Frankfurt"},
                          {"eu-west-3", "EU – Paris"},
                          {"eu-west-2", "EU – London"},
                          {"eu-north-1", "EU – Stockholm"},
                          {"eu-south-2", "EU – Madrid"},
                          {"me-south-1", "Middle East – Bahrain"},
                          {"me-central-1", "Middle East – UAE"},
                          {"ap-south-1", "Mumbai"},
                          {"ap-southeast-1", "Singapore"},
                          {"ap-northeast-1", "Tokyo"},
                          {"ap-northeast-2", "Seoul"},
                          {"ap-southeast-2", "Sydney"},
                          {"us-east-1", "NA – Virginia"},
                          {"us-west-2", "NA – Oregon"},
                          {"sa-east-1", "BR – São Paulo"}})));
  out.push_back(game("fortnite", "Fortnite", "br", "#9d4dff", "#120a26", fast, 0,
                     aws({{"eu-central-1", "Europe – Frankfurt"},
                          {"eu-west-3", "Europe – Paris"},
                          {"me-south-1", "Middle East"},
                          {"us-east-1", "NA-East"},
                          {"us-east-2", "NA-Central"},
                          {"us-west-2", "NA-West"},
                          {"sa-east-1", "Brazil"},
                          {"ap-northeast-1", "Asia"},
                          {"ap-southeast-2", "Oceania"}})));
  out.push_back(game("pubg", "PUBG: Battlegrounds", "br", "#f2a900", "#1c1608", fast, 0,
                     aws({{"eu-central-1", "Europe"},
                          {"ap-northeast-2", "Asia – Korea"},
                          {"ap-northeast-1", "KR/JP – Tokyo"},
                          {"ap-southeast-1", "SEA"},
                          {"us-east-2", "North America"},
                          {"sa-east-1", "South America"},
                          {"ap-southeast-2", "Oceania"}})));
  out.push_back(game("apex", "Apex Legends", "br", "#da292a", "#1a0808", fast, 0,
                     aws({{"eu-central-1", "Frankfurt"},
                          {"eu-west-2", "London"},
                          {"me-south-1", "Bahrain"},
                          {"ap-south-1", "Mumbai"},
                          {"ap-southeast-1", "Singapore"},
                          {"ap-northeast-1", "Tokyo"},
                          {"us-east-1", "Virginia"},
                          {"us-west-2", "Oregon"},
                          {"sa-east-1", "São Paulo"},
                          {"ap-southeast-2", "Sydney"}})));
  out.push_back(game("cod", "Call of Duty / Warzone", "fps", "#7fbf3f", "#0e1608", fast, 0,
                     aws({{"eu-central-1", "Frankfurt"},
                          {"eu-west-2", "London"},
                          {"eu-west-3", "Paris"},
                          {"eu-north-1", "Stockholm"},
                          {"me-south-1", "Bahrain"},
                          {"me-central-1", "UAE"},
                          {"ap-south-1", "Mumbai"},
                          {"us-east-1", "US East"},
                          {"us-west-1", "US West"},
                          {"ap-northeast-1", "Tokyo"},
                          {"ap-southeast-2", "Sydney"}})));
  out.push_back(game("r6", "Rainbow Six Siege", "fps", "#5aa0d8", "#0a1420", fast, 0,
                     aws({{"me-central-1", "UAE North"},
                          {"eu-central-1", "West Europe (≈Frankfurt)"},
                          {"eu-west-1", "North Europe"},
                          {"ap-east-1", "East Asia"},
                          {"ap-southeast-1", "SE Asia"},
                          {"ap-northeast-1", "Japan"},
                          {"us-east-1", "US East"},
                          {"us-west-1", "US West"},
                          {"sa-east-1", "Brazil"},
                          {"ap-southeast-2", "Australia"},
                          {"af-south-1", "South Africa"}})));
  out.push_back(game("rl", "Rocket League", "sport", "#2a8cff", "#2a1206", fast, 0,
                     aws({{"eu-central-1", "Europe"},
                          {"me-south-1", "Middle East"},
                          {"ap-south-1", "India"},
                          {"us-east-1", "US-East"},
                          {"us-west-2", "US-West"},
                          {"ap-northeast-1", "Asia-East"},
                          {"ap-southeast-1", "Asia-SE"},
                          {"ap-southeast-2", "Oceania"},
                          {"sa-east-1", "South America"},
                          {"af-south-1", "South Africa"}})));
  return out;
}

std::optional<Game> findGame(const std::string& id) {
  for (auto& game : games()) {
    if (game.ID == id) return std::move(game);
  }
  return std::nullopt;
}

std::vector<Region> filterRegions(const std::vector<Region>& regions, const std::vector<std::string>& codes) {
  if (codes.empty()) return regions;
  std::vector<Region> picked;
  for (const auto& region : regions) {
    if (std::find(codes.begin(), codes.end(), region.Code) != codes.end()) picked.push_back(region);
  }
  return picked.empty() ? regions : picked;
}
