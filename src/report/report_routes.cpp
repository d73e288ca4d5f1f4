#include "report/report_routes.h"

#include "base/clock.h"
#include "history/route_args.h"
#include "history/store/utc_text.h"
#include "report/history_export.h"
#include "report/report_query.h"

void registerReportRoutes(Router& router, History& history, HeavyLimit& heavy, std::function<ReportPlace()> place,
                          std::function<std::string(const std::string&)> gameName) {
  router.add("/api/history/export", [&history, &heavy](const httplib::Request& request, httplib::Response& response) {
    const auto range = rangeOf(request, response);
    if (!range) return;
    const std::string format = request.get_param_value("format");
    if (format != "csv" && format != "json") return refuse(response, 400, "format");
    HistoryReader* reader = readerOr503(history, response);
    if (!reader) return;
    // The answer is written after the handler: the slot goes with it.
    HeavyLimit::Slot slot = heavyOr503(heavy, response);
    if (!slot) return;
    const bool csv = format == "csv";
    response.set_header("Content-Disposition",
                        std::string("attachment; filename=\"linkweft-history.") + format + "\"");
    response.set_chunked_content_provider(
        csv ? "text/csv; charset=utf-8" : "application/json",
        [reader, csv, range = *range, slot](size_t, httplib::DataSink& sink) {
          const auto write = [&sink](const std::string& piece) { return sink.write(piece.data(), piece.size()); };
          if (csv) {
            exportCsv(reader->file(), range, write);
          } else {
            exportJson(reader->file(), range, write);
          }
          sink.done();
          return true;
        });
  });
  router.add("/api/history/report", [&history, &heavy, place = std::move(place), gameName = std::move(gameName)](
                                         const httplib::Request& request, httplib::Response& response) {
    const auto range = rangeOf(request, response);
    if (!range) return;
    std::string lang = request.get_param_value("lang");
    if (lang.empty()) lang = "en";
    if (lang != "fa" && lang != "en") return refuse(response, 400, "lang");
    const std::string hide = request.get_param_value("hide");
    if (hide != "" && hide != "0" && hide != "1") return refuse(response, 400, "hide");
    HistoryReader* reader = readerOr503(history, response);
    if (!reader) return;
    const HeavyLimit::Slot slot = heavyOr503(heavy, response);
    if (!slot) return;
    ReportData data = readReport(*reader, *range);
    for (const ReportRun& run : data.runs) {
      if (!run.game.empty()) data.gameNames.emplace(run.game, gameName(run.game));
    }
    const std::string html = evidenceReport(data, place(), lang, unixSeconds(), hide == "1");
    response.set_header("Content-Disposition",
                        "attachment; filename=\"linkweft-report-" + compactUtc(range->to) + ".html\"");
    response.set_content(html, "text/html; charset=utf-8");
  });
}
