#include "speed/speed_result.h"

Json toJson(const LineQuality& quality) {
  Json out = Json::object();
  out["gaming"] = quality.gaming;
  if (!quality.streaming.empty()) out["streaming"] = quality.streaming;
  if (!quality.calls.empty()) out["calls"] = quality.calls;
  return out;
}

void addResponsiveness(Json& out, const SpeedResult& result) {
  if (result.Rpm) out["rpm"] = *result.Rpm;
  if (result.UpRpm) out["upRpm"] = *result.UpRpm;
  if (!result.RpmConfidence.empty()) out["rpmConfidence"] = result.RpmConfidence;
  // Not the idle probes' "loss": what the upload's own connections resent.
  if (result.Up && result.Up->LineLoss) out["upLoss"] = *result.Up->LineLoss;
}

Json toJson(const SpeedResult& result) {
  Json out = Json::object();
  out["server"] = result.Server;
  out["mbps"] = result.Down.Mbps;
  out["bytes"] = result.Down.Bytes;
  out["secs"] = result.Down.Secs;
  if (!result.Down.Error.empty()) out["error"] = result.Down.Error;
  if (result.Load) {
    out["idle"] = result.Load->Idle;
    if (result.Load->Loaded) out["loaded"] = *result.Load->Loaded;
    out["bloat"] = result.Load->Bloat;
    if (result.Uncertain.empty()) out["grade"] = result.Load->Grade;
  }
  if (result.Up) {
    if (result.Up->Error.empty()) {
      out["upMbps"] = result.Up->Mbps;
      out["upBytes"] = result.Up->Bytes;
      out["upSecs"] = result.Up->Secs;
    } else {
      out["upError"] = result.Up->Error;
    }
  } else if (result.DownloadOnly) {
    out["upError"] = "download only";
  }
  if (result.Load && result.Load->UpLoaded) out["upLoaded"] = *result.Load->UpLoaded;
  if (result.Load && !result.Uncertain.empty()) out["uncertain"] = result.Uncertain;
  if (result.Jitter) out["jitter"] = *result.Jitter;
  if (result.Loss) out["loss"] = *result.Loss;
  if (result.Down.Streams > 0) out["streams"] = result.Down.Streams;
  if (result.Up && result.Up->Streams > 0) out["upStreams"] = result.Up->Streams;
  if (result.Quality) out["quality"] = toJson(*result.Quality);
  addResponsiveness(out, result);
  return out;
}
