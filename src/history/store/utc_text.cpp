#include "history/store/utc_text.h"

#include <chrono>
#include <cstdio>

namespace {

std::string utcText(int64_t unixSeconds, const char* form) {
  using namespace std::chrono;
  const sys_seconds time{seconds{unixSeconds}};
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  char text[40];
  std::snprintf(text, sizeof text, form, static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
  return text;
}

}  // namespace

std::string isoUtc(int64_t unixSeconds) { return utcText(unixSeconds, "%04d-%02u-%02uT%02d:%02d:%02dZ"); }

std::string compactUtc(int64_t unixSeconds) { return utcText(unixSeconds, "%04d%02u%02u-%02d%02d%02d"); }
