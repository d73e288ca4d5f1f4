#pragma once
// Dates and times as the report's reader counts them: the solar hijri
// calendar with Persian digits in Persian, Gregorian in English.
#include <cstdint>
#include <string>

struct SolarDate {
  int year = 0;
  int month = 0;  // 1 (Farvardin) to 12 (Esfand)
  int day = 0;
};

// The solar hijri date of a Gregorian one.
SolarDate solarDate(int year, int month, int day);

// Western digits as Persian ones, and the decimal point as the Arabic decimal separator.
std::string persianDigits(const std::string& text);

// A local time as SQLite writes it ("2027-01-02 14:19" or with seconds) in the
// reader's calendar: "۱۲ دی ۱۴۰۵، ۱۴:۱۹" in Persian, unchanged in English.
std::string calendarText(const std::string& localText, bool persian);

// "2027-01-02 10:49 UTC" (with the seconds when asked), the same for every reader.
std::string utcText(int64_t unixSeconds, bool seconds = false);

// A local hour of the day, offset seconds east of UTC, as that hour in UTC:
// "17:30–18:30 UTC" for 21:00 at UTC+03:30.
std::string utcHourText(int localHour, int64_t offsetSeconds);

// Unix seconds moved by a fixed offset east of UTC, as "2027-01-02 14:19".
std::string offsetText(int64_t unixSeconds, int64_t offsetSeconds);
