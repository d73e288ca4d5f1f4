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

ProbeMethod chooseProbeMethod(const LabProbes& probes, const Region& region, const std::string& ip,
                              std::chrono::nanoseconds timeout) {
  constexpr int icmpTries = 3;
  const ProbeMethod method = probeMethod(region.Method);
  if (method == ProbeMethod::tcp) return method;
  if (!probes.can.tcpFallback) return ProbeMethod::icmp;
  bool answered = false;
  if (probes.icmpSupported()) {
    for (int i = 0; i < icmpTries && !answered; ++i) answered = !probes.ping(region, ip, ProbeMethod::icmp, timeout).error;
  }
  return answered || region.Port < 1 ? ProbeMethod::icmp : ProbeMethod::tcp;
}

bool hasBeacon(const Region& region) { return region.Kind == "dc" && region.Host.rfind("ec2.", 0) == 0; }
