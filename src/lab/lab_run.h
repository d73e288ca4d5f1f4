#pragma once
// The pieces every lab engine builds its runs from: the game a start names,
// the regions it probes, the state writers and the copy a run ends with.
#include "base/json_writer.h"
#include "catalog/catalog.h"
#include "lab/lab_probes.h"

#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

// The game of the probes' list with this id.
std::optional<Game> findGame(const LabProbes& probes, const std::string& id);

// The regions to probe for game: its own, or Steam's relays for a Steam game.
RegionList gameRegions(const Game& game, const ValveSource& steam, std::stop_token token);

// The probe a region is watched with: TCP regions by TCP; an ICMP or "auto"
// region by ICMP when one of three echoes answers or it has no port, else by
// TCP. Without a fallback, "auto" regions are probed as ICMP.
ProbeMethod chooseProbeMethod(const LabProbes& probes, const Region& region, const std::string& ip,
                              std::chrono::nanoseconds timeout);

// Only the cloud data centres have a UDP ping beacon.
bool hasBeacon(const Region& region);

// The regions of a run's servers, in order. Run: any run with Servers of
// shared results that each hold a region.
template <typename Run>
std::vector<Region> regionsOf(const Run& run) {
  std::vector<Region> regions;
  for (const auto& server : run.Servers) regions.push_back(server->region);
  return regions;
}

// The regions of the latest run of game in runs; empty without one.
template <typename Run>
std::vector<Region> latestRegions(const std::map<std::string, std::shared_ptr<Run>>& runs, const std::string& game) {
  const auto found = runs.find(game);
  if (found == runs.end()) return {};
  return regionsOf(*found->second);
}

// Gives a copy of a run servers of its own, sharing none with the engine's:
// the final state its end hook gets.
template <typename Result>
void ownServers(std::vector<std::shared_ptr<Result>>& servers) {
  for (auto& server : servers) server = std::make_shared<Result>(*server);
}

// "servers": null until the regions are known, then every server's entry.
template <typename Result>
void writeServers(JsonOut& out, const std::vector<std::shared_ptr<Result>>& servers) {
  out.key("servers");
  if (servers.empty()) {
    out.null();
    return;
  }
  out.beginArray();
  for (const auto& server : servers) writeJson(out, *server);
  out.endArray();
}

// Every game's latest run as an object keyed by game.
template <typename Run>
void writeRuns(JsonOut& out, const std::map<std::string, std::shared_ptr<Run>>& runs) {
  out.beginObject();
  for (const auto& [id, run] : runs) {
    out.key(id);
    writeJson(out, *run);
  }
  out.endObject();
}
