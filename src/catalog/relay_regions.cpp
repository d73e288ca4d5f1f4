#include "catalog/relay_regions.h"

#include "base/whole_file.h"
#include "catalog/relay_config.h"

namespace {

// Far above any real configuration (about 100 KB); guards memory and disk.
constexpr size_t maxConfigBytes = 32 << 20;

}  // namespace

ValveRegions::ValveRegions(HttpClient& http, const Endpoints& endpoints, std::filesystem::path exeFolder,
                           std::chrono::milliseconds timeLimit)
    : http_(http), endpoints_(endpoints), exeFolder_(std::move(exeFolder)), timeLimit_(timeLimit) {}

std::filesystem::path ValveRegions::cachePath(int appid) const {
  return exeFolder_ / "cache" / ("sdr_" + std::to_string(appid) + ".json");
}

RegionList ValveRegions::valveRegions(int appid, std::stop_token token) {
  RegionList out;
  const HttpGet request{endpoints_.steamApiBase + "/ISteamApps/GetSDRConfig/v1/?appid=" + std::to_string(appid),
                        {},
                        timeLimit_};
  std::string bytes;
  const HttpReply reply = http_.fetch(request, token, bytes, maxConfigBytes);
  // A body cut short is no answer: it must not replace the good cache file.
  if (reply.responded && reply.status == 200 && reply.error.empty()) {
    writeFileReplacing(cachePath(appid), bytes);
    out.source = "live";
  } else {
    auto cached = readWholeFile(cachePath(appid));
    if (!cached) {
      out.error = "steam-unreachable";
      return out;
    }
    bytes = std::move(*cached);
    out.source = "cache";
  }

  RelayConfig config;
  if (auto error = decodeRelayConfig(bytes, config)) return RegionList{{}, "", *error};
  out.regions = relayRegions(config);
  if (out.regions.empty()) return RegionList{{}, "", "no relays"};
  return out;
}
