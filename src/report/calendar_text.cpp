/*
 * Turns dates, times and figures into the text a reader sees. calendarText reads a local date,
 * converts it with solarDate and writes its numbers through persianDigits. The UTC and offset
 * functions start from Unix seconds or an hour with a given offset, and keep Western digits.
 */
#include "report/calendar_text.h"

#include "history/store/utc_text.h"

#include <array>
#include <cstdio>

// The month has to be 1 to 12, as it indexes daysBefore; calendarText checks that first.
SolarDate solarDate(int year, int month, int day) {
  static constexpr std::array<int, 12> daysBefore = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  // Days since a fixed origin, counted so that the 33-year cycle of leap years lines up.
  const int next = month > 2 ? year + 1 : year;
  // Leap days are counted for the years before next, so from March on this year's 29 February is
  // included. For 2027-01-02 days becomes 1096015: 90 cycles of 12053 days leave 11245, 7 groups
  // of 1461 leave 1018, and 2 more years leave 287, which is day 12 of month 10 in 1405.
  int64_t days = 355666 + int64_t{365} * year + (next + 3) / 4 - (next + 99) / 100 + (next + 399) / 400 + day +
                 daysBefore[static_cast<size_t>(month - 1)];
  int64_t solarYear = -1595 + 33 * (days / 12053);
  days %= 12053;
  solarYear += 4 * (days / 1461);
  days %= 1461;
  // The first year of a four-year group has 366 days, 0 to 365; taking one off lets the later
  // years divide evenly by 365.
  if (days > 365) {
    solarYear += (days - 1) / 365;
    days = (days - 1) % 365;
  }
  SolarDate date;
  date.year = static_cast<int>(solarYear);
  if (days < 186) {
    date.month = static_cast<int>(1 + days / 31);
    date.day = static_cast<int>(1 + days % 31);
  } else {
    date.month = static_cast<int>(7 + (days - 186) / 30);
    date.day = static_cast<int>(1 + (days - 186) % 30);
  }
  return date;
}

// Changes every full stop, not just decimal points, so pass it figures and not sentences.
std::string persianDigits(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      // U+06F0..U+06F9 in UTF-8: DB B0..DB B9.
      out += '\xDB';
      out += static_cast<char>('\xB0' + (c - '0'));
    } else if (c == '.') {
      out += "\xD9\xAB";
    } else {
      out += c;
    }
  }
  return out;
}

std::string calendarText(const std::string& localText, bool persian) {
  int year = 0;
  int month = 0;
  int day = 0;
  int consumed = 0;
  if (!persian) return localText;
  if (std::sscanf(localText.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &consumed) != 3 || month < 1 ||
      month > 12 || day < 1 || day > 31) {
    return persianDigits(localText);
  }
  static const std::array<const char*, 12> months = {"فروردین", "اردیبهشت", "خرداد", "تیر",  "مرداد", "شهریور",
                                                     "مهر",     "آبان",     "آذر",   "دی",   "بهمن",  "اسفند"};
  const SolarDate date = solarDate(year, month, day);
  std::string out = persianDigits(std::to_string(date.day)) + " " + months[static_cast<size_t>(date.month - 1)] + " " +
                    persianDigits(std::to_string(date.year));
  const std::string time = localText.substr(static_cast<size_t>(consumed));
  if (time.size() > 1) out += "، " + persianDigits(time.substr(1));
  return out;
}

std::string utcText(int64_t unixSeconds, bool seconds) {
  // "2027-01-02T10:49:00Z" without the letters.
  const std::string iso = isoUtc(unixSeconds);
  return iso.substr(0, 10) + " " + iso.substr(11, seconds ? 8 : 5) + " UTC";
}

std::string utcHourText(int localHour, int64_t offsetSeconds) {
  const int64_t day = 86400;
  // The first remainder can be negative, so a day is added before the second: 01:00 at +03:30
  // gives -9000, then 77400, which is 21:30.
  const int64_t start = ((localHour * int64_t{3600} - offsetSeconds) % day + day) % day;
  const int64_t end = (start + 3600) % day;
  char text[40];
  std::snprintf(text, sizeof text, "%02d:%02d–%02d:%02d UTC", static_cast<int>(start / 3600),
                static_cast<int>(start % 3600 / 60), static_cast<int>(end / 3600), static_cast<int>(end % 3600 / 60));
  return text;
}

std::string offsetText(int64_t unixSeconds, int64_t offsetSeconds) {
  const int64_t shifted = unixSeconds + offsetSeconds;
  int64_t days = shifted / 86400;
  int64_t second = shifted % 86400;
  // Division truncates towards zero; this rounds down instead, so one second before 1970 falls at
  // 23:59 on 31 December 1969.
  if (second < 0) {
    second += 86400;
    days -= 1;
  }
  // Days since 1970-01-01 to a Gregorian date, by eras of 400 years.
  days += 719468;
  // Days now count from 1 March of year 0, so a leap day ends its year; January and February
  // belong to the year before until year adds one back.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[96];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(second / 3600),
                static_cast<long long>(second % 3600 / 60));
  return text;
}
