#pragma once
// The game server test: every region of one game, or of every game in turn,
// probed by ICMP or TCP with at most four servers at once, each graded
// against its game's latency limits. Runs are kept per game for the page.
#include "base/json_writer.h"
#include "catalog/catalog.h"
#include "catalog/relay_regions.h"
#include "lab/game_result.h"
#include "net/probe_error.h"
#include "net/resolver.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

// One game's latest test.
struct GameRun {
  std::string Game;
  int64_t Updated = 0;  // Unix seconds at the end; 0 until then
  bool Done = false;
  std::string Error;
  std::string Source;
  std::vector<std::shared_ptr<GResult>> Servers;  // empty until the regions are known (null)
  int Pings = 0;
};

// The spacing of launches and probes and the probes' time limits.
struct GameTiming {
  std::chrono::milliseconds launchGap{120};
  std::chrono::milliseconds probeGap{180};
  std::chrono::milliseconds probeTimeout{1500};
  std::chrono::milliseconds lookupLimit{4000};
};

class GameEngine {
 public:
  // The probes and region sources; tests hand in fakes.
  struct Collaborators {
    std::function<std::vector<Game>()> games;
    std::function<PingResult(const std::string& host, int port, std::chrono::nanoseconds timeout)> tcpPing;
    std::function<PingResult(const std::string& ip, std::chrono::nanoseconds timeout)> icmpPing;
    std::function<bool()> icmpSupported;
    Resolver* resolver = nullptr;
    std::function<RegionList(int appid, std::stop_token token)> valveRegions;
    bool demoMode = false;
    std::function<PingResult(const Region& region)> demoPing;
    std::function<std::vector<Region>()> demoValve;
  };
  explicit GameEngine(Collaborators collaborators, GameTiming timing = {});
  ~GameEngine();
  GameEngine(const GameEngine&) = delete;
  GameEngine& operator=(const GameEngine&) = delete;

  // Cancels any test and starts one of the queued games in the background.
  void start(const std::vector<std::string>& queue, int pings, const std::string& mode,
             const std::vector<std::string>& sel);
  // Cancels the running test without waiting for it.
  void stop();
  // The "/api/gt/state" answer, encoded under the lock.
  JsonOut state();

  std::optional<Game> findGame(const std::string& id) const;
  std::vector<Game> games() const { return with_.games(); }
  // Copies of the regions of the game's latest run, in order; empty without one.
  std::vector<Region> runRegions(const std::string& game);

 private:
  // What one start asked for; its task works on these, not on later starts.
  struct Order {
    uint64_t generation = 0;
    std::vector<std::pair<Game, std::shared_ptr<GameRun>>> games;
    int pings = 0;
    bool narrow = false;
    std::vector<std::string> sel;
  };
  struct Task {
    std::stop_source stop;
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread;
  };

  void runTask(std::stop_token token, const Order& order);
  void runGame(std::stop_token token, const Order& order, const Game& game, GameRun& run);
  void testServer(std::stop_token token, const Game& game, GResult& result, int pings);
  // The address to probe, or empty when the name does not resolve.
  std::string address(std::stop_token token, const std::string& host);
  void writeRun(JsonOut& out, const GameRun& run) const;

  const Collaborators with_;
  const GameTiming timing_;

  std::mutex mu;
  bool running = false;
  std::string mode;
  std::string current;
  std::vector<std::string> queue;  // empty before the first start (null)
  std::stop_source cancel{std::nostopstate};
  std::map<std::string, std::shared_ptr<GameRun>> runs;
  uint64_t generation_ = 0;  // of the latest start
  std::vector<std::unique_ptr<Task>> tasks_;
};
