#include "shell/speed_test.h"

#include "base/clock.h"
#include "base/json_writer.h"
#include "base/round.h"
#include "net/url_host.h"

Json toJson(const SpeedResult& result) {
  Json out = Json::object();
  out["server"] = result.Server;
  out["mbps"] = result.Mbps;
  out["bytes"] = result.Bytes;
  out["secs"] = result.Secs;
  if (!result.Error.empty()) out["error"] = result.Error;
  if (result.Load) {
    out["idle"] = result.Load->Idle;
    out["loaded"] = result.Load->Loaded;
    out["bloat"] = result.Load->Bloat;
    out["grade"] = result.Load->Grade;
  }
  return out;
}

double megabitsPerSecond(int64_t bytes, double elapsedSeconds) {
  return elapsedSeconds > 0 ? round1(static_cast<double>(bytes) * 8 / elapsedSeconds / 1e6) : 0;
}

SpeedTest::SpeedTest(HttpClient& http, std::vector<SpeedSource> sources, LoadProbing probing,
                     std::chrono::milliseconds window, std::chrono::milliseconds deadline)
    : http_(http), sources_(std::move(sources)), probing_(std::move(probing)), window_(window), deadline_(deadline) {}

std::unique_ptr<LoadProbe> SpeedTest::startProbe(const std::string& url) {
  const auto target = urlHost(url);
  if (!probing_.ping || !target) return nullptr;
  // Looked up once, so that no probe's figure holds a name lookup.
  std::string ip = target->host;
  if (!isIpLiteral(ip)) {
    if (!probing_.resolver) return nullptr;
    const Resolution resolution = probing_.resolver->lookup(ip, probing_.limit, {});
    ip = preferIpv4(resolution.addresses);
    if (!resolution.error.empty() || ip.empty()) return nullptr;
  }
  return std::make_unique<LoadProbe>(probing_.ping, ip, target->port, probing_.every, probing_.limit);
}

SpeedResult SpeedTest::speedTest(const std::string& name) {
  const SpeedSource* source = &sources_.front();
  for (const auto& candidate : sources_) {
    if (candidate.name == name) {
      source = &candidate;
      break;
    }
  }
  const int64_t started = unixSeconds();
  SpeedResult result = measure(*source);
  if (testEnded_) testEnded_(result, started);
  return result;
}

SpeedResult SpeedTest::measure(const SpeedSource& source) {
  SpeedResult result;
  result.Server = source.name;

  std::unique_ptr<LoadProbe> probe = startProbe(source.url);
  if (probe && !probe->waitIdle(probing_.idle)) probe.reset();
  if (probe) probe->markLoaded();

  const HttpGet request{source.url, {"User-Agent: Mozilla/5.0 LinkWeft"}, deadline_};
  const auto start = SteadyClock::now();
  const HttpReply reply = http_.stream(request, {}, [&](std::string_view chunk) {
    if (SteadyClock::now() - start >= window_) return false;
    result.Bytes += static_cast<int64_t>(chunk.size());
    return true;
  });
  if (!reply.responded) {
    result.Bytes = 0;
    result.Error = reply.error.empty() ? "no response" : reply.error;
    return result;
  }
  // A read that fails after some bytes arrived still leaves a measurement.
  if (!reply.error.empty() && result.Bytes == 0) result.Error = reply.error;

  const double elapsed = std::chrono::duration<double>(SteadyClock::now() - start).count();
  result.Secs = round1(elapsed);
  result.Mbps = megabitsPerSecond(result.Bytes, elapsed);
  // Nothing received means nothing loaded the line: its delay then says nothing.
  if (probe && result.Bytes > 0) result.Load = probe->finish();
  return result;
}

void SpeedTest::registerRoutes(Router& router) {
  router.add("/api/speed", [this](const httplib::Request& request, httplib::Response& response) {
    writeJSON(response, toJson(speedTest(request.get_param_value("src"))));
  });
  router.add("/api/speedsources", [this](const httplib::Request&, httplib::Response& response) {
    Json names = Json::array();
    for (const auto& source : sources_) names.push_back(source.name);
    writeJSON(response, names);
  });
}
