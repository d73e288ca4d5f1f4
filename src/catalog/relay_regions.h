#pragma once
// The relay locations of a Valve game from the Steam Web API, with the last
// good answer kept on disk for when Steam cannot be reached.
#include "base/endpoints.h"
#include "catalog/catalog.h"
#include "net/http_client.h"

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

// A game's regions and where they came from: "live", "cache", "demo" or ""
// (the catalogue); on failure no regions and the error's text.
struct RegionList {
  std::vector<Region> regions;
  std::string source;
  std::string error;
};

class ValveRegions {
 public:
  // exeFolder holds the "cache" folder; timeLimit bounds each request to Steam.
  ValveRegions(HttpClient& http, const Endpoints& endpoints, std::filesystem::path exeFolder,
               std::chrono::milliseconds timeLimit = std::chrono::seconds(8));

  // Fetches afresh on every call; falls back to the cached answer.
  RegionList valveRegions(int appid, std::stop_token token = {});
  std::filesystem::path cachePath(int appid) const;

 private:
  HttpClient& http_;
  const Endpoints& endpoints_;
  const std::filesystem::path exeFolder_;
  const std::chrono::milliseconds timeLimit_;
};
