#pragma once
// What a line is good for, from the speed test's figures: points per figure
// from fixed thresholds, summed per use and read as a class from "bad" to
// "great".
#include <optional>
#include <string>

struct LineFigures {
  double idleMs = 0;
  double increaseMs = 0;               // worse loaded latency - idle
  double loss = 0;                     // fraction of latency probes lost
  std::optional<double> jitterMs;      // none: no calls line
  std::optional<double> downBitsPerSecond;  // none: no streaming line
};

struct LineQuality {
  std::string gaming;
  std::string streaming;  // empty when the download was not measured
  std::string calls;      // empty when there was no jitter figure
};

LineQuality lineQuality(const LineFigures& figures);

// The points of each figure; a value below the first threshold scores the first number.
int latencyPoints(double ms);
int lossPoints(double fraction);
int jitterPoints(double ms);
int downloadPoints(double bitsPerSecond);
