#include "lab/lab_run.h"

std::optional<Game> findGame(const LabProbes& probes, const std::string& id) {
  for (Game& game : probes.games()) {
    if (game.ID == id) return std::move(game);
  }
  return std::nullopt;
}

RegionList gameRegions(const Game& game, const ValveSource& steam, std::stop_token token) {
  if (game.SteamApp <= 0) return RegionList{game.Regions, "", ""};
  return steam(game.SteamApp, token);
}
