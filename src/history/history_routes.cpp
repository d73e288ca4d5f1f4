#include "history/history_routes.h"

#include "base/request_body.h"
#include "history/route_args.h"
#include "http/answers.h"

namespace {

constexpr int64_t longestRunList = 1000;
// The page's day view and shorter read few enough minutes to run freely.
constexpr int64_t longestLightRange = 24 * 3600;

// A host:port as the monitor names its targets.
bool plausibleTarget(const std::string& target) {
  return !target.empty() && target.size() <= 300 && target.find(':') != std::string::npos;
}

bool knownKind(const std::string& kind) {
  for (const char* each : {"", "game", "precheck", "stability", "route", "watch", "speed"}) {
    if (kind == each) return true;
  }
  return false;
}

HistoryWriter* writerOr503(History& history, httplib::Response& response) {
  HistoryWriter* writer = history.writer();
  if (!writer) refuse(response, 503, "off");
  return writer;
}

}  // namespace

bool acceptableLabel(const std::string& label) {
  size_t characters = 0;
  for (unsigned char byte : label) {
    if (byte < 0x20 || byte == 0x7f) return false;
    if ((byte & 0xc0) != 0x80) characters += 1;  // not a continuation byte
  }
  return characters <= longestLabel;
}

void registerHistoryRoutes(Router& router, History& history, HeavyLimit& heavy) {
  router.add("/api/history/status", [&history](const httplib::Request&, httplib::Response& response) {
    writeJSON(response, history.status());
  });
  router.add("/api/history/targets", [&history](const httplib::Request& request, httplib::Response& response) {
    const auto range = rangeOf(request, response);
    if (!range) return;
    if (HistoryReader* reader = readerOr503(history, response)) writeJSON(response, reader->targets(*range));
  });
  for (const char* path : {"/api/history/series", "/api/history/hours"}) {
    const bool series = std::string(path).ends_with("series");
    router.add(path, [&history, &heavy, series](const httplib::Request& request, httplib::Response& response) {
      const std::string target = request.get_param_value("target");
      if (!plausibleTarget(target)) return refuse(response, 400, "target");
      const auto range = rangeOf(request, response);
      if (!range) return;
      HeavyLimit::Slot slot;
      if (range->to - range->from > longestLightRange && !(slot = heavyOr503(heavy, response))) return;
      HistoryReader* reader = readerOr503(history, response);
      if (!reader) return;
      writeJSON(response, series ? reader->series(target, *range) : reader->hours(target, *range));
    });
  }
  router.add("/api/history/events", [&history](const httplib::Request& request, httplib::Response& response) {
    const std::string target = request.get_param_value("target");
    if (!target.empty() && !plausibleTarget(target)) return refuse(response, 400, "target");
    const auto range = rangeOf(request, response);
    if (!range) return;
    if (HistoryReader* reader = readerOr503(history, response)) writeJSON(response, reader->events(*range, target));
  });
  router.add("/api/history/runs", [&history](const httplib::Request& request, httplib::Response& response) {
    const std::string game = request.get_param_value("game");
    const std::string kind = request.get_param_value("kind");
    if (game.size() > 64) return refuse(response, 400, "game");
    if (!knownKind(kind)) return refuse(response, 400, "kind");
    int64_t limit = 100;
    if (request.has_param("limit")) {
      const auto asked = wholeNumber(request.get_param_value("limit"));
      if (!asked || *asked < 1 || *asked > longestRunList) return refuse(response, 400, "limit");
      limit = *asked;
    }
    if (HistoryReader* reader = readerOr503(history, response)) writeJSON(response, reader->runs(game, kind, limit));
  });
  router.add("/api/history/run", [&history](const httplib::Request& request, httplib::Response& response) {
    const auto id = wholeNumber(request.get_param_value("id"));
    if (!id) return refuse(response, 400, "id");
    HistoryReader* reader = readerOr503(history, response);
    if (!reader) return;
    const auto run = reader->run(*id);
    if (!run) return refuse(response, 404, "id");
    writeJSON(response, *run);
  });
  // Changes go to the writer's queue; the answer does not wait for the disk.
  router.add("/api/history/label", [&history](const httplib::Request& request, httplib::Response& response) {
    const RequestBody body(request.body);
    const int64_t id = body.integer("id");
    if (id <= 0) return refuse(response, 400, "id");
    const std::string label = body.text("label");
    if (!acceptableLabel(label)) return refuse(response, 400, "label");
    HistoryReader* reader = readerOr503(history, response);
    if (!reader) return;
    if (!reader->hasRun(id)) return refuse(response, 404, "id");
    if (!history.writer()->label(id, label)) return refuse(response, 503, "busy");
    writeJSON(response, "ok");
  });
  router.add("/api/history/delete", [&history](const httplib::Request& request, httplib::Response& response) {
    const auto id = wholeNumber(request.get_param_value("id"));
    if (!id) return refuse(response, 400, "id");
    HistoryReader* reader = readerOr503(history, response);
    if (!reader) return;
    if (!reader->hasRun(*id)) return refuse(response, 404, "id");
    if (!history.writer()->remove(*id)) return refuse(response, 503, "busy");
    writeJSON(response, "ok");
  });
  router.add("/api/history/clear", [&history](const httplib::Request&, httplib::Response& response) {
    HistoryWriter* writer = writerOr503(history, response);
    if (!writer) return;
    if (!writer->clear()) return refuse(response, 503, "busy");
    writeJSON(response, "ok");
  });
}
