/*
 * Checks three pure functions: bloatGrade turns added delay into a letter, loadLatency turns idle
 * and loaded samples into medians, their difference and that letter, and urlHost splits a URL into
 * host and port. The last two return an empty result for input they cannot use.
 */
#include "net/url_host.h"
#include "speed/bloat_grade.h"

#include <gtest/gtest.h>

namespace {

TEST(BloatGrade, BoundariesBelongToTheWorseGrade) {
  // Each pair sits on either side of a limit: 4.9 is still A+, while 5 is already A.
  const std::pair<double, const char*> cases[] = {
      {0, "A+"},     {4.9, "A+"},   {5, "A"},   {29.9, "A"},   {30, "B"},    {59.9, "B"},
      {60, "C"},     {199.9, "C"},  {200, "D"}, {399.9, "D"},  {400, "F"},   {5000, "F"},
  };
  for (const auto& [bloat, grade] : cases) EXPECT_EQ(bloatGrade(bloat), grade) << bloat;
}

TEST(LoadLatency, MediansBloatAndTheThreeAnswerRule) {
  struct Case {
    const char* name;
    std::vector<double> idle, loaded;
    double idleMs, loadedMs, bloat;
    const char* grade;
  };
  // Even counts average the middle pair: (11 + 12) / 2 is 11.5 and (30 + 40) / 2 is 35, so the
  // bloat is 23.5. Medians are rounded to one decimal before subtracting: 10.04 and 15.06 become
  // 10 and 15.1, which gives 5.1 and not 5.02.
  const Case cases[] = {
      {"odd counts take the middle", {12, 10, 11}, {300, 90, 95, 100, 80}, 11, 95, 84, "C"},
      {"even counts take the mean of the middle two", {10, 11, 12, 13}, {20, 30, 40, 50}, 11.5, 35, 23.5, "A"},
      {"a lower loaded delay is no negative bloat", {20, 20, 20}, {18, 19, 18}, 20, 18, 0, "A+"},
      {"medians are rounded before the difference", {10.04, 10.04, 10.04}, {15.06, 15.06, 15.06}, 10, 15.1, 5.1, "A"},
      {"bloat just under a boundary after rounding", {10, 10, 10}, {14.94, 14.94, 14.94}, 10, 14.9, 4.9, "A+"},
      {"deep queue", {0.2, 0.1, 0.3}, {420, 410, 415}, 0.2, 415, 414.8, "F"},
  };
  for (const auto& c : cases) {
    const auto figures = loadLatency(c.idle, c.loaded);
    ASSERT_TRUE(figures) << c.name;
    EXPECT_DOUBLE_EQ(figures->Idle, c.idleMs) << c.name;
    // No case expects -1, so a missing loaded median fails the check without throwing.
    EXPECT_DOUBLE_EQ(figures->Loaded.value_or(-1), c.loadedMs) << c.name;
    EXPECT_DOUBLE_EQ(figures->Bloat, c.bloat) << c.name;
    EXPECT_EQ(figures->Grade, c.grade) << c.name;
  }
  // Two samples on either side are too few, however many the other side has.
  EXPECT_FALSE(loadLatency({1, 2}, {5, 6, 7}));
  EXPECT_FALSE(loadLatency({1, 2, 3}, {5, 6}));
  EXPECT_FALSE(loadLatency({}, {}));
}

TEST(UrlHost, SchemePortsAndHosts) {
  struct Case {
    const char* url;
    const char* host;
    int port;
  };
  // The scheme matches in any case but the host keeps its own. User info before the @ is dropped,
  // an @ in the path is left alone, and an empty port after the colon means the scheme's default.
  const Case cases[] = {
      {"https://speed.example.com/__down?bytes=5", "speed.example.com", 443},
      {"http://10.0.0.2/file", "10.0.0.2", 80},
      {"HTTP://Example.com", "Example.com", 80},
      {"http://10.0.0.2:8080/file", "10.0.0.2", 8080},
      {"https://example.com:8443?x=1", "example.com", 8443},
      {"https://user:pw@example.com:444/a@b", "example.com", 444},
      {"http://[2001:db8::1]:8080/x", "2001:db8::1", 8080},
      {"https://[2001:db8::1]/x", "2001:db8::1", 443},
      {"http://example.com:/x", "example.com", 80},
  };
  for (const auto& c : cases) {
    const auto target = urlHost(c.url);
    ASSERT_TRUE(target) << c.url;
    EXPECT_EQ(target->host, c.host) << c.url;
    EXPECT_EQ(target->port, c.port) << c.url;
  }
  // A port must be all digits and from 1 to 65535, and after a closing bracket only a port, a path
  // or the end of the authority may follow.
  for (const char* bad : {"", "example.com/x", "ftp://example.com/", "http:///x", "http://:80/",
                          "http://example.com:0/", "http://example.com:65536/", "http://example.com:8o/",
                          "http://[2001:db8::1/", "http://[::1]x/"}) {
    EXPECT_FALSE(urlHost(bad)) << bad;
  }
}

}  // namespace
