#pragma once
// The monitor's figures: recording one probe and recomputing a target's
// statistics, score and status.
#include "monitor/target.h"

#include <cstddef>

constexpr size_t sampleWindow = 600;
constexpr size_t historyLength = 120;

// A fresh Stat for a run: "pending", no success yet.
Stat freshStat(const Target& target);

enum class ProbeOutcome { connected, timedOut, failed };

// Records one probe (ms is the connect time when connected) and recomputes.
void recordProbe(Stat& stat, ProbeOutcome outcome, double ms);

// Loss, window figures, score and status from the counters and samples.
void compute(Stat& stat);
