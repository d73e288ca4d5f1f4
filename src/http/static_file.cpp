#include "http/static_file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>

namespace {

using Seconds = std::chrono::sys_seconds;

const char* contentTypeOf(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
  if (extension == ".png") return "image/png";
  if (extension == ".webp") return "image/webp";
  return "application/octet-stream";
}

const char* const weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string httpDate(Seconds time) {
  using namespace std::chrono;
  const auto day = floor<days>(time);
  const year_month_day date(day);
  const hh_mm_ss clock(time - day);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT",
                weekdays[weekday(day).c_encoding()], static_cast<unsigned>(date.day()),
                months[static_cast<unsigned>(date.month()) - 1], static_cast<int>(date.year()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

// Reads the preferred HTTP date form, "Sun, 06 Nov 1994 08:49:37 GMT".
std::optional<Seconds> parseHttpDate(const std::string& text) {
  using namespace std::chrono;
  char weekdayName[4] = {}, monthName[4] = {};
  int dayOfMonth = 0, yearNumber = 0, hour = 0, minute = 0, second = 0, used = 0;
  if (std::sscanf(text.c_str(), "%3s, %d %3s %d %d:%d:%d GMT%n", weekdayName, &dayOfMonth, monthName, &yearNumber,
                  &hour, &minute, &second, &used) != 7 ||
      used != static_cast<int>(text.size())) {
    return std::nullopt;
  }
  unsigned monthNumber = 0;
  for (unsigned i = 0; i < 12; ++i) {
    if (std::strcmp(monthName, months[i]) == 0) monthNumber = i + 1;
  }
  const year_month_day date{year(yearNumber), month(monthNumber), day(static_cast<unsigned>(dayOfMonth))};
  if (!date.ok() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60) {
    return std::nullopt;
  }
  return sys_days(date) + hours(hour) + minutes(minute) + seconds(second);
}

std::optional<Seconds> headerDate(const httplib::Request& request, const char* name) {
  if (!request.has_header(name)) return std::nullopt;
  return parseHttpDate(request.get_header_value(name));
}

}  // namespace

void serveStaticFile(const httplib::Request& request, httplib::Response& response,
                     const std::filesystem::path& path) {
  std::error_code error;
  const auto written = std::filesystem::last_write_time(path, error);
  const auto size = error ? 0 : std::filesystem::file_size(path, error);
  auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
  if (error || !*file) {
    response.status = 500;
    response.set_content("500 Internal Server Error\n", "text/plain; charset=utf-8");
    return;
  }
  using namespace std::chrono;
  const Seconds modified = floor<seconds>(file_clock::to_sys(written));
  response.set_header("Last-Modified", httpDate(modified));
  response.set_header("Accept-Ranges", "bytes");

  if (const auto since = headerDate(request, "If-Unmodified-Since"); since && modified > *since) {
    response.status = 412;
    return;
  }
  const bool readOnly = request.method == "GET" || request.method == "HEAD";
  if (const auto since = headerDate(request, "If-Modified-Since"); readOnly && since && modified <= *since) {
    response.status = 304;
    return;
  }
  if (request.has_header("If-Range") && headerDate(request, "If-Range") != modified) {
    // The client's copy is outdated, so it gets the whole file. The server
    // applies ranges after the handler, so they are dropped here.
    const_cast<httplib::Request&>(request).ranges.clear();
  }
  // The status stays unset: the server answers 200, or 206 for a range.
  if (size == 0) return response.set_content("", contentTypeOf(path));
  // Read piece by piece as the answer goes out, never whole.
  response.set_content_provider(
      static_cast<size_t>(size), contentTypeOf(path),
      [file](size_t offset, size_t length, httplib::DataSink& sink) {
        char piece[64 * 1024];
        file->seekg(static_cast<std::streamoff>(offset));
        file->read(piece, static_cast<std::streamsize>(std::min(length, sizeof piece)));
        const auto got = static_cast<size_t>(file->gcount());
        // A file cut short under the answer ends the connection.
        return got > 0 && sink.write(piece, got);
      });
}
