/*
 * Builds small lists of server results and checks which one bestServer picks, then checks that the
 * summary of a finished game run names that same server. The choice looks at replies first, then
 * score, then average, then list order.
 */
#include "app/run_records.h"
#include "lab/best_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Served {
  const char* code;
  int recv;
  int score;
  double avg;
};

// Code and Name get the same text, so a check holds whichever of them is printed. Sent is fixed at
// 10, and only Recv says whether a server replied.
std::vector<std::shared_ptr<GResult>> serversOf(const std::vector<Served>& list) {
  std::vector<std::shared_ptr<GResult>> servers;
  for (const Served& s : list) {
    auto result = std::make_shared<GResult>();
    result->region.Code = s.code;
    result->region.Name = s.code;
    result->Sent = 10;
    result->Recv = s.recv;
    result->Score = s.score;
    result->Avg = s.avg;
    servers.push_back(result);
  }
  return servers;
}

// The same table as the page's rule test (tests/web/games.test.mjs): keep them alike.
TEST(BestServer, ScoreThenAverageAmongServersThatReplied) {
  struct Case {
    const char* name;
    std::vector<Served> servers;
    const char* best;  // "" for none
  };
  // In the third case euw wins with 70 against 40 although its average is 72.8 ms against 30.1. In
  // the full tie b and c both hold 90 and 20, and a later equal must not replace b.
  const Case cases[] = {
      {"no servers", {}, ""},
      {"none replied", {{"a", 0, 100, 0}}, ""},
      {"the higher score wins over the lower average", {{"me", 10, 40, 30.1}, {"euw", 10, 70, 72.8}}, "euw"},
      {"equal scores: the lower average", {{"a", 10, 90, 30}, {"b", 10, 90, 20}}, "b"},
      {"a full tie: the earlier server", {{"a", 10, 90, 30}, {"b", 10, 90, 20}, {"c", 10, 90, 20}}, "b"},
      {"a silent server is passed over whatever it holds", {{"a", 0, 100, 0}, {"b", 3, 10, 300}}, "b"},
      {"one answer is enough", {{"a", 1, 5, 900}}, "a"},
  };
  for (const Case& c : cases) {
    const auto servers = serversOf(c.servers);
    const GResult* best = bestServer(servers);
    // A null result means that no server replied, and becomes the empty string the table uses for
    // none.
    EXPECT_EQ(best == nullptr ? std::string() : best->region.Code, c.best) << c.name;
  }
}

// History's line names the server the board names, with its grade.
TEST(BestServer, GameRunSummaryNamesTheBestServer) {
  GameRun run;
  run.Game = "valorant";
  run.Done = true;
  // NA never replied, so it must stay out of the summary.
  run.Servers = serversOf({{"ME", 10, 40, 30.1}, {"EUW", 10, 70, 72.8}, {"NA", 0, 0, 0}});
  run.Servers[0]->Grade = "bad";
  run.Servers[1]->Grade = "good";
  EXPECT_EQ(runRecord(run, 1000).summary, "EUW 72.8 ms good");
}

}  // namespace
