#pragma once
// Every outside address the program talks to, with the real defaults. Tests
// hand the engines a copy that points at loopback fakes.
#include <string>
#include <vector>

struct SpeedSource {
  std::string name;
  std::string url;     // downloaded by every stream, again and again
  std::string upload;  // takes POSTed bodies; empty for a source that offers no upload
};

struct Endpoints {
  // Public IP-echo services, asked in order.
  std::vector<std::string> ipEchoUrls = {
      "https://api.ipify.org?format=json",
      "https://ipinfo.io/json",
  };
  // The UDP socket that picks the local address is connected here; nothing is sent.
  std::string localProbeAddress = "8.8.8.8";
  int localProbePort = 80;
  std::vector<SpeedSource> speedSources = {
      {"Cloudflare", "https://speed.cloudflare.com/__down?bytes=50000000", "https://speed.cloudflare.com/__up"},
      {"Hetzner (DE)", "https://fsn1-speed.hetzner.com/100MB.bin", ""},
      {"OVH (FR)", "https://proof.ovh.net/files/100Mb.dat", ""},
      {"Linode (DE)", "https://speedtest.frankfurt.linode.com/100MB-frankfurt.bin", ""},
  };
  // The Steam Web API, which publishes each game's relay configuration.
  std::string steamApiBase = "https://api.steampowered.com";
  // The UDP ping beacons of the cloud regions, named prefix.CODE.domain.
  std::string beaconPrefix = "gamelift-ping";
  std::string beaconDomain = "api.aws";
  int beaconPort = 7770;
  // Steam's store image servers, asked in this order; %d is the application id.
  std::vector<std::string> steamImageBases = {
      "https://shared.akamai.steamstatic.com/store_item_assets/steam/apps/%d/",
      "https://cdn.cloudflare.steamstatic.com/steam/apps/%d/",
      "https://steamcdn-a.akamaihd.net/steam/apps/%d/",
      "https://cdn.akamai.steamstatic.com/steam/apps/%d/",
  };
};
