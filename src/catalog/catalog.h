#pragma once
// The built-in games and their server regions, and the lookups over them.
#include "base/json.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

// One server location of a game.
struct Region {
  std::string Code;
  std::string Name;
  std::string City;
  std::string CC;
  double Lat = 0;
  double Lon = 0;
  std::string Host;
  int Port = 0;
  std::string Method;
  std::string Kind;
};
Json toJson(const Region& region);
// A list of regions; an empty list is one that was never filled (null).
Json toJson(const std::vector<Region>& regions);

struct Game {
  std::string ID;
  std::string Name;
  std::string Genre;
  std::array<std::string, 2> Colors;
  std::array<double, 3> Thr{};
  int SteamApp = 0;  // above 0: the regions come from Steam's relay list
  std::vector<Region> Regions;
  std::string Note;
};
Json toJson(const Game& game);

// A data-centre location.
struct DC {
  std::string City;
  std::string CC;
  double Lat = 0;
  double Lon = 0;
};

// AWS region code to its data centre.
const std::map<std::string, DC>& dcByRegion();
// Steam relay location code to country code.
const std::map<std::string, std::string>& popCountry();
// The four server places shared by World of Warcraft and Overwatch 2.
const std::vector<Region>& battleNetRegions();

// The AWS data centre of the code, measured at its EC2 endpoint by TCP.
Region awsR(const std::string& code, const std::string& name);
// A game's own server address, probed by ICMP with TCP as fallback.
Region directR(const std::string& code, const std::string& name, const std::string& city, const std::string& cc,
               double lat, double lon, const std::string& host);

// The thirteen games, built afresh on every call.
std::vector<Game> games();
// The game with exactly this id.
std::optional<Game> findGame(const std::string& id);
// The regions whose code is selected, in list order; the whole list when the
// selection is empty or matches nothing.
std::vector<Region> filterRegions(const std::vector<Region>& regions, const std::vector<std::string>& codes);
