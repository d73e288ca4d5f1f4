#pragma once
// A speed test's figures, as "/api/speed" answers them and the history keeps them.
#include "base/json.h"
#include "speed/bloat_grade.h"
#include "speed/line_quality.h"

#include <cstdint>
#include <optional>
#include <string>

// One direction's transfer.
struct Transfer {
  double Mbps = 0;    // over the measured part of the window
  int64_t Bytes = 0;  // over the whole window
  double Secs = 0;
  std::string Error;  // nothing was moved, and why
  int Streams = 0;
  bool Rising = false;      // still rising at the end of the window
  bool WantedMore = false;  // never saturated at sixteen streams
  // Bytes the sender sent again over the bytes it sent, where the system
  // tells: only for the upload, the direction this end sends.
  std::optional<double> LineLoss;
};

struct SpeedResult {
  std::string Server;
  Transfer Down;
  bool DownloadOnly = false;   // the source takes no upload
  std::optional<Transfer> Up;  // none when there was no upload
  std::optional<LoadLatency> Load;  // left out of the answer when empty
  std::string Uncertain;   // "rising" or "unfilled" when the grade cannot be trusted
  std::optional<double> Jitter;  // ms between consecutive idle probes
  std::optional<double> Loss;    // fraction of the probes that were lost
  std::optional<LineQuality> Quality;
  std::optional<int> Rpm;    // round trips per minute under the download's load
  std::optional<int> UpRpm;  // under the upload's
  std::string RpmConfidence;  // "high" or "low", with any RPM figure
  bool Stopped = false;
};
Json toJson(const SpeedResult& result);
Json toJson(const LineQuality& quality);
// The responsiveness keys and the upload's line loss, added after every other
// key of an answer.
void addResponsiveness(Json& out, const SpeedResult& result);
