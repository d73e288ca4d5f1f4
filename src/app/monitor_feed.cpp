/*
 * Translates one monitor attempt into the history's MonitorProbe, where an empty failure means
 * success.
 */
#include "app/monitor_feed.h"

#include "net/probe_error.h"

namespace {

MonitorProbe attemptOf(const Target& target, int64_t atMs) {
  MonitorProbe probe;
  // The same host and port are the same target in every run, whatever its id.
  const bool v6 = target.Host.find(':') != std::string::npos;
  // The brackets keep an IPv6 address apart from its port: "::1" with 443 gives "[::1]:443", a
  // name gives "localhost:443".
  probe.key = (v6 ? "[" + target.Host + "]" : target.Host) + ":" + std::to_string(target.Port);
  probe.name = target.Name;
  probe.group = target.Group;
  probe.atMs = atMs;
  return probe;
}

}  // namespace

MonitorProbe failedLookup(const Target& target, int64_t atMs) {
  MonitorProbe probe = attemptOf(target, atMs);
  probe.failure = "dns";
  return probe;
}

MonitorProbe monitorProbe(const Target& target, const ConnectOutcome& outcome, double ms, int64_t atMs) {
  MonitorProbe probe = attemptOf(target, atMs);
  if (outcome.connected) {
    probe.ms = ms;
  } else if (outcome.timedOut) {
    probe.failure = "timeout";
  } else {
    probe.failure = classify(ProbeError::os(outcome.osError, outcome.error));
    // An unclassified error needs some word, or the attempt would be counted as a success.
    if (probe.failure.empty()) probe.failure = "other";
  }
  return probe;
}
