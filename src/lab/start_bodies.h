#pragma once
// What the game lab's start requests ask for, read from their bodies. A bad
// body reads as empty; a number out of range takes the default.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// "/api/gt/start": one game, or "*" for every game; probes per server 3..50, else 10.
struct GameStart {
  std::string game;
  int pings = 10;
  std::vector<std::string> codes;
};
GameStart decodeGameStart(std::string_view body);

// "/api/pre/start": seconds 10..120, else 25.
struct PreStart {
  std::string game;
  int64_t secs = 25;
  std::vector<std::string> codes;
};
PreStart decodePreStart(std::string_view body);

// "/api/rt/start": rounds 5..200, else 30.
struct RouteStart {
  std::string game;
  std::string code;
  int64_t rounds = 30;
};
RouteStart decodeRouteStart(std::string_view body);

// "/api/st/start": seconds 30..900, else 180.
struct StabStart {
  std::string game;
  int64_t secs = 180;
  std::vector<std::string> codes;
};
StabStart decodeStabStart(std::string_view body);

// "/api/wt/start": hours 1..6, else 3; sound and notification on unless switched off.
struct WatchStart {
  std::string game;
  std::string region;
  int64_t hours = 3;
  bool sound = true;
  bool notify = true;
};
WatchStart decodeWatchStart(std::string_view body);
