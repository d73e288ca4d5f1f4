#pragma once
// A live-monitor attempt (a connection or a failed lookup) in the form the history keeps it.
#include "history/store/minute_book.h"
#include "monitor/target.h"
#include "net/tcp_connect.h"

// atMs: Unix milliseconds when the outcome came.
MonitorProbe monitorProbe(const Target& target, const ConnectOutcome& outcome, double ms, int64_t atMs);
// A lookup of the target's name that found no address: an attempt failed with "dns".
MonitorProbe failedLookup(const Target& target, int64_t atMs);
