#pragma once
// The game server test: every region of one game, or of every game in turn,
// probed by ICMP or TCP with at most four servers at once, each graded
// against its game's latency limits. Runs are kept per game for the page: a
// game's run is replaced as a later test reaches that game.
#include "base/json_writer.h"
#include "base/run_tasks.h"
#include "catalog/catalog.h"
#include "catalog/relay_regions.h"
#include "lab/game_result.h"
#include "lab/lab_probes.h"
#include "lab/lab_words.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

// One game's latest test.
struct GameRun {
  std::string Game;
  int64_t Started = 0;  // Unix seconds as its probing began; kept out of the state
  int64_t Updated = 0;  // Unix seconds at the end; 0 until then
  int64_t Ended = 0;    // Unix seconds as its test ended, a failed one's too; kept out of the state
  bool Done = false;
  std::string Error;
  std::string Source;
  std::vector<std::shared_ptr<GResult>> Servers;  // empty until the regions are known (null)
  int Pings = 0;
  bool Stopped = false;  // stopped before every server had its probes
};

// One game's entry of the "/api/gt/state" answer.
void writeJson(JsonOut& out, const GameRun& run);

// The spacing of launches and probes and the probes' time limits.
struct GameTiming {
  std::chrono::milliseconds launchGap{120};
  std::chrono::milliseconds probeGap{180};
  std::chrono::milliseconds probeTimeout{1500};
  std::chrono::milliseconds lookupLimit{4000};
};

class GameEngine {
 public:
  // Called once as a test ends (finished or stopped) with the final state of
  // every game it reached, outside the engine's lock.
  using RunEnded = std::function<void(const std::vector<GameRun>& games)>;

  GameEngine(LabProbes probes, ValveSource valveRegions, GameTiming timing = {});
  GameEngine(const GameEngine&) = delete;
  GameEngine& operator=(const GameEngine&) = delete;

  // Set while wiring, before the first start.
  void onRunEnded(RunEnded hook) { runEnded_ = std::move(hook); }

  // Cancels any test and starts one of the queued games in the background.
  void start(const std::vector<std::string>& queue, int pings, const std::string& mode,
             const std::vector<std::string>& sel);
  // Cancels the running test without waiting for it.
  void stop();
  bool testing();
  // The "/api/gt/state" answer, encoded under the lock.
  JsonOut state();

  std::optional<Game> findGame(const std::string& id) const;
  std::vector<Game> games() const { return probes_.games(); }
  // Copies of the regions of the game's latest run, in order; empty without one.
  std::vector<Region> runRegions(const std::string& game);
  // The code of the best region of the game's latest run; empty without one.
  std::string bestRegion(const std::string& game);

 private:
  // What one start asked for; its task works on these, not on later starts.
  struct Order {
    uint64_t generation = 0;
    std::vector<std::pair<Game, std::shared_ptr<GameRun>>> games;
    int pings = 0;
    bool narrow = false;
    std::vector<std::string> sel;
  };
  // How one pass of probes over a server ended.
  enum class Probing { finished, stopped, echoesFailed };

  void runTask(std::stop_token token, const Order& order);
  // Where every test ends: clears the flags it owns and reports the games it reached.
  void finish(const Order& order, size_t reached);
  void runGame(std::stop_token token, const Order& order, const Game& game, GameRun& run);
  void testServer(std::stop_token token, const Game& game, GResult& result, int pings);
  // Sends the server's probes by method and files each one.
  Probing probeServer(std::stop_token token, const Game& game, GResult& result, const Region& region,
                      const std::string& ip, ProbeMethod method, int pings);

  const LabProbes probes_;
  const ValveSource valveRegions_;
  const GameTiming timing_;
  RunEnded runEnded_;

  std::mutex mu;
  bool running = false;
  std::string mode;
  std::string current;
  std::vector<std::string> queue;  // empty before the first start (null)
  size_t finished = 0;             // games of the latest test measured to the end
  bool stopped = false;            // the latest test was stopped before it had finished them all
  std::map<std::string, std::shared_ptr<GameRun>> runs;
  uint64_t generation_ = 0;  // of the latest start
  RunTasks tasks_;  // last: its runs use everything above
};
