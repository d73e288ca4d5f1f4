#include "lab/pre_result.h"

#include <gtest/gtest.h>

namespace {

const ProbeError refused = ProbeError::os(111, "read udp: connection refused");
const ProbeError windowsReset = ProbeError::os(10054, "wsarecv: forcibly closed");
const ProbeError other = ProbeError::text("no buffer space");

ProbeError unreachFrom(const std::string& from) { return ProbeError::probe({"unreach", from}); }

// A script of outcomes: a number is a success of that many ms, 'x' a time-out,
// 'e' a probe this program had no descriptor for.
ProbeStat fed(const std::string& script, const std::vector<double>& times = {}) {
  ProbeStat stat;
  size_t next = 0;
  for (char c : script) {
    if (c == 'x') {
      stat.add(errTimeout, 0);
    } else if (c == 'e') {
      stat.add(ProbeError::os(24, "socket: too many open files"), 0);
    } else {
      stat.add({}, times.at(next++));
    }
  }
  return stat;
}

TEST(ProbeStat, OutagesAreRunsOfThree) {
  struct Case {
    const char* script;
    int64_t outages;
  };
  const Case cases[] = {
      {"xxx", 1}, {"xxxxx", 1}, {"xxxxxoxxx", 2}, {"xxoxx", 0}, {"oxxxoxxxxo", 2}, {"", 0}, {"xx", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::string script = c.script;
    std::vector<double> times(script.size(), 10);
    EXPECT_EQ(fed(script, times).Outages, c.outages);
  }
}

TEST(ProbeStat, TheProgramsOwnFailuresAreNoSamples) {
  struct Case {
    const char* script;
    int64_t sent, recv, outages;
    double loss;
  };
  const Case cases[] = {
      {"eee", 0, 0, 0, 0}, {"oeeeo", 2, 2, 0, 0}, {"xexex", 3, 0, 1, 100}, {"xxeo", 3, 1, 0, 66.7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const std::string script = c.script;
    const ProbeStat stat = fed(script, std::vector<double>(script.size(), 10));
    EXPECT_EQ(stat.Sent, c.sent);
    EXPECT_EQ(stat.Recv, c.recv);
    EXPECT_EQ(stat.Outages, c.outages);
    EXPECT_EQ(stat.Timeout, c.sent - c.recv);
    EXPECT_EQ(stat.Loss, c.loss);
  }
}

TEST(ProbeStat, AverageAndJitterPairSuccessesAcrossFailures) {
  ProbeStat stat = fed("o", {10});
  EXPECT_EQ(stat.Jitter, 0);  // nothing to pair yet
  stat = fed("oxxoxo", {10, 20, 14});
  EXPECT_EQ(stat.Sent, 6);
  EXPECT_EQ(stat.Recv, 3);
  EXPECT_DOUBLE_EQ(stat.Avg, 14.7);
  EXPECT_DOUBLE_EQ(stat.Jitter, 8.0);  // |20-10| and |14-20|
  EXPECT_DOUBLE_EQ(stat.Loss, 50.0);
  EXPECT_DOUBLE_EQ(fed("ooox", {1, 1, 1}).Loss, 25.0);
  EXPECT_DOUBLE_EQ(fed("oox", {1, 1}).Loss, 33.3);

  const ProbeStat empty;
  EXPECT_EQ(empty.Loss, 0);  // no division by zero
  JsonOut out;
  writeJson(out, empty);
  EXPECT_EQ(out.text(),
            R"({"sent":0,"recv":0,"loss":0,"avg":0,"jitter":0,"outages":0,"timeout":0,"refused":0,"unreach":0,"na":false})");
}

TEST(ProbeStat, FailureKindsAndReporter) {
  ProbeStat stat;
  stat.add(refused, 0);
  stat.add(windowsReset, 0);
  stat.add(errTimeout, 0);
  stat.add(other, 0);
  stat.add(unreachFrom("10.0.0.1"), 0);
  stat.add(ProbeError::wrap("echo", unreachFrom("10.0.0.2")), 0);
  stat.add(unreachFrom(""), 0);  // no address: the earlier one stays
  stat.add(ProbeError::os(113, "no route to host"), 0);
  EXPECT_EQ(stat.Refused, 2);
  EXPECT_EQ(stat.Timeout, 2);
  EXPECT_EQ(stat.Unreach, 4);
  EXPECT_EQ(stat.From, "10.0.0.2");
  JsonOut out;
  writeJson(out, stat);
  EXPECT_NE(out.text().find(R"("unreach":4,"from":"10.0.0.2","na":false)"), std::string::npos) << out.text();
  // Why a path could not be probed comes last, only when set.
  stat.Error = "dns";
  JsonOut withError;
  writeJson(withError, stat);
  EXPECT_NE(withError.text().find(R"("na":false,"error":"dns"})"), std::string::npos) << withError.text();
}

// A path's record from its totals: answered probes, then refusals, then time-outs.
ProbeStat path(int64_t sent, int64_t recv, int64_t refusedCount, bool na = false) {
  ProbeStat stat;
  for (int64_t i = 0; i < recv; ++i) stat.add({}, 20);
  for (int64_t i = 0; i < refusedCount; ++i) stat.add(refused, 0);
  for (int64_t i = recv + refusedCount; i < sent; ++i) stat.add(errTimeout, 0);
  stat.NA = na;
  return stat;
}

// A path that could not be probed for this reason.
ProbeStat unprobed(const char* error) {
  ProbeStat stat;
  stat.Error = error;
  return stat;
}

// Spreads losses one per run, so that they make no outage.
ProbeStat spreadLoss(int64_t sent, int64_t lost) {
  ProbeStat stat;
  for (int64_t i = 0; i < sent; ++i) stat.add(i < lost * 2 && i % 2 == 1 ? errTimeout : ProbeError{}, 20);
  return stat;
}

// Refusals one per run among answers, so that they make no outage.
ProbeStat spreadRefusals(int64_t sent, int64_t refusals) {
  ProbeStat stat;
  for (int64_t i = 0; i < sent; ++i) stat.add(i < refusals * 2 && i % 2 == 1 ? refused : ProbeError{}, 20);
  return stat;
}

TEST(PreVerdict, WorkedExamples) {
  struct Case {
    const char* name;
    ProbeStat udp;
    ProbeStat base;
    const char* verdict;
  };
  const Case cases[] = {
      {"base 3 of 10 and 4 refused", path(20, 20, 0), path(10, 3, 4), "rejected"},
      {"base 6 of 10 and 4 refused", path(20, 20, 0), path(10, 6, 4), "ready"},
      {"udp 2 refused of 20", path(20, 18, 2), path(10, 10, 0), "udp_unstable"},
      // A few refusals among many answers are no rejection.
      {"udp 3 refused of 200, in a row", path(200, 197, 3), path(10, 10, 0), "unstable"},
      {"udp 3 refused of 200, apart", spreadRefusals(200, 3), path(10, 10, 0), "ready"},
      {"udp 3 refused, 3 of 6 answered", path(6, 3, 3), path(10, 10, 0), "udp_blocked"},
      {"udp 4 refused, 2 of 6 answered", path(6, 2, 4), path(10, 10, 0), "rejected"},
      // A beacon that exists but could not be used says nothing good of UDP.
      {"beacon name unresolved", unprobed("dns"), path(10, 10, 0), "udp_unknown"},
      {"beacon socket failed", unprobed("socket"), spreadLoss(100, 5), "udp_unknown"},
      {"beacon unresolved, base silent", unprobed("dns"), path(10, 0, 0), "unreachable"},
      {"beacon unresolved, base never ran", unprobed("dns"), ProbeStat{}, "udp_unknown"},
      {"beacon unresolved, base rejects", unprobed("dns"), path(10, 3, 4), "rejected"},
      // A base path that only ICMP could take, without ICMP: no verdict on the server.
      {"no icmp, no udp", path(0, 0, 0, true), unprobed("no-icmp"), "no_icmp"},
      {"no icmp, udp silent", path(10, 0, 0), unprobed("no-icmp"), "no_icmp"},
      {"no icmp, udp answers", path(20, 20, 0), unprobed("no-icmp"), "ready"},
      {"udp 45 % over base 5 %", spreadLoss(100, 45), spreadLoss(100, 5), "udp_blocked"},
      {"udp 45 % over base 12 %", spreadLoss(100, 45), spreadLoss(100, 12), "unstable"},
      {"udp 1 % and base silent", spreadLoss(100, 1), path(10, 0, 0), "ready"},
      {"udp 6 % over base 3 %", spreadLoss(100, 6), spreadLoss(100, 3), "udp_unstable"},
      {"udp 6 % over base 4 %", spreadLoss(100, 6), spreadLoss(100, 4), "unstable"},
      {"udp silent, base answers", path(10, 0, 0), path(10, 10, 0), "udp_blocked"},
      {"both silent", path(10, 0, 0), path(10, 0, 0), "unreachable"},
      {"never probed", ProbeStat{}, ProbeStat{}, "unreachable"},
      {"no udp, base silent", path(0, 0, 0, true), path(10, 0, 0), "unreachable"},
      {"no udp, base 3 % loss", path(0, 0, 0, true), spreadLoss(100, 3), "unstable"},
      {"no udp, base outage", path(0, 0, 0, true), path(100, 97, 0), "unstable"},
      {"no udp, base clean", path(0, 0, 0, true), spreadLoss(100, 2), "ok_noudp"},
      {"no udp, udp rejections ignored", path(10, 0, 10, true), path(10, 10, 0), "ok_noudp"},
      {"udp outage at 1.5 % loss", path(200, 197, 0), path(10, 10, 0), "unstable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreRes result;
    result.UDP = c.udp;
    result.Base = c.base;
    EXPECT_EQ(preVerdict(result), c.verdict);
  }
}

TEST(PreVerdict, RejectedMostlyNeedsThreeAndHalfTheLosses) {
  EXPECT_FALSE(rejectedMostly(path(10, 0, 2)));
  EXPECT_TRUE(rejectedMostly(path(6, 0, 3)));
  EXPECT_FALSE(rejectedMostly(path(7, 0, 3)));
  ProbeStat unreachable;
  for (int i = 0; i < 3; ++i) unreachable.add(unreachFrom("10.1.1.1"), 0);
  EXPECT_TRUE(rejectedMostly(unreachable));
}

}  // namespace
