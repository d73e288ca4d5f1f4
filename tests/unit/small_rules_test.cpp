/*
 * Pins down three small rules, each with a table of inputs and expected results: rounding to one
 * decimal, when the watchdog gives up on its page, and which handler a path reaches. The first two
 * are plain functions of their arguments; the router is filled first and then asked.
 */
#include "base/round.h"
#include "http/router.h"
#include "shell/watchdog_rule.h"

#include <gtest/gtest.h>

namespace {

TEST(Round, OneDecimalHalvesAwayFromZero) {
  // Halves move away from zero on both sides: 2.25 gives 2.3 and -0.05 gives -0.1, where rounding
  // half up would give 0.
  const std::pair<double, double> cases[] = {
      {12.34, 12.3}, {12.35, 12.4}, {0.05, 0.1}, {-0.05, -0.1}, {-12.35, -12.4}, {79.99, 80}, {0, 0}, {2.25, 2.3},
  };
  for (const auto& [in, out] : cases) EXPECT_DOUBLE_EQ(round1(in), out) << in;
}

TEST(WatchdogRule, DecidesWhenThePageIsGone) {
  using std::chrono::milliseconds;
  using V = WatchdogVerdict;
  // Any instant in milliseconds will do, since the rule looks at differences; a zero hb or bye
  // means that none has come yet.
  const int64_t t = 1'700'000'000'000;
  struct Case {
    const char* name;
    int64_t now, hb, bye;
    milliseconds sinceStart;
    V verdict;
  };
  // Each limit still belongs to waiting: 180000 ms waits and 180001 does not. A goodbye counts
  // unless a heartbeat came after it, so equal stamps count as a goodbye, while a heartbeat at t -
  // 4000 cancels one at t - 5000.
  const Case cases[] = {
      {"fresh start", t, 0, 0, milliseconds(1000), V::keepWaiting},
      {"no page at 180 s", t, 0, 0, milliseconds(180000), V::keepWaiting},
      {"no page after 180 s", t, 0, 0, milliseconds(180001), V::neverConnected},
      {"heartbeat 150 s ago", t, t - 150000, 0, milliseconds(999999), V::keepWaiting},
      {"heartbeat over 150 s ago", t, t - 150001, 0, milliseconds(999999), V::heartbeatLost},
      {"goodbye 3 s ago", t, t - 4000, t - 3000, milliseconds(9000), V::keepWaiting},
      {"goodbye over 3 s ago", t, t - 4000, t - 3001, milliseconds(9000), V::saidGoodbye},
      {"goodbye in the heartbeat's millisecond", t, t - 5000, t - 5000, milliseconds(9000), V::saidGoodbye},
      {"heartbeat after goodbye cancels it", t, t - 4000, t - 5000, milliseconds(9000), V::keepWaiting},
      {"goodbye before any heartbeat", t, 0, t - 3500, milliseconds(4000), V::saidGoodbye},
      {"cancelled goodbye, heartbeat then lost", t, t - 150001, t - 151000, milliseconds(999999), V::heartbeatLost},
  };
  for (const auto& c : cases) EXPECT_EQ(watchdogVerdict(c.now, c.hb, c.bye, c.sinceStart), c.verdict) << c.name;
}

TEST(Router, ExactPathsThenLongestSubtree) {
  Router router;
  std::string hit;
  const auto named = [&hit](std::string name) {
    // name is copied because the parameter is gone when the handler runs; hit is shared by
    // reference so that the last handler called shows.
    return [&hit, name](const httplib::Request&, httplib::Response&) { hit = name; };
  };
  router.add("/", named("page"));
  router.add("/api/state", named("state"));
  router.add("/art/", named("art"));
  // A trailing slash makes a route a subtree. "/api/state" has none, so "/api/state/" falls
  // through to "/", and "/art" misses "/art/" in the same way.
  const std::pair<const char*, const char*> cases[] = {
      {"/api/state", "state"}, {"/api/state/", "page"},   {"/favicon.ico", "page"}, {"/index.html", "page"},
      {"/art/cs2", "art"},     {"/art/a/b.png", "art"},   {"/art", "page"},         {"/", "page"},
  };
  httplib::Request request;
  httplib::Response response;
  for (const auto& [path, expected] : cases) {
    const Handler* handler = router.match(path);
    ASSERT_NE(handler, nullptr) << path;
    (*handler)(request, response);
    EXPECT_EQ(hit, expected) << path;
  }
  EXPECT_EQ(Router().match("/x"), nullptr);
}

}  // namespace
