// Clock services: build stamp, processor time, calendar.
#include "run/launcher_clock.hpp"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <algorithm>

namespace kalvo {

namespace {

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void Fill(const char* text, char* out, std::int32_t length) {
  if (length <= 0) return;
  const std::size_t room = static_cast<std::size_t>(length);
  const std::size_t n = std::min(room, std::strlen(text));
  std::memcpy(out, text, n);
  std::memset(out + n, ' ', room - n);
}

}  // namespace

// Any part of the date that sscanf cannot read keeps its default (day 1, year 1970, time
// 00:00:00), so a malformed stamp still yields a stamp. The day in "Mmm dd yyyy" may be
// blank-padded to two characters, which %d skips.
void BuildStampFrom(std::string_view date, std::string_view time, char* TEXT,
                    std::int32_t LEN) {
  const std::string dateText(date);
  const std::string timeText(time);
  std::tm when{};
  // "Mmm dd yyyy": the month name is its first three characters.
  const std::string month = dateText.substr(0, 3);
  int monthIndex = -1;
  for (int m = 0; m < 12; ++m) {
    if (month == kMonths[m]) {
      monthIndex = m;
      break;
    }
  }
  if (monthIndex < 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "WARNING: wrong time stamp '%s' in code!\n", dateText.c_str());
    monthIndex = 0;
  }
  int day = 1;
  int year = 1970;
  if (dateText.size() > 3) std::sscanf(dateText.c_str() + 3, "%d %d", &day, &year);
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::sscanf(timeText.c_str(), "%d:%d:%d", &hour, &minute, &second);
  when.tm_year = year - 1900;
  when.tm_mon = monthIndex;
  when.tm_mday = day;
  when.tm_hour = hour;
  when.tm_min = minute;
  when.tm_sec = second;
  // A tm_isdst of -1 leaves daylight saving to mktime, which also normalises out-of-range fields.
  // For example, day 32 of month index 0 comes back from localtime_r as day 1 of month index 1.
  // The stamp is printed from those normalised fields.
  when.tm_isdst = -1;
  const std::time_t instant = std::mktime(&when);
  std::tm local{};
  if (instant == static_cast<std::time_t>(-1) || localtime_r(&instant, &local) == nullptr) {
    local = when;  // out of the system's range: the fields as read
  }
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "Build# %4d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  Fill(stamp, TEXT, LEN);
}

// __DATE__ and __TIME__ are fixed when this file is compiled, so the stamp names the day of that
// compilation.
void BUILDSTAMP(char* TEXT, std::int32_t LEN) { BuildStampFrom(__DATE__, __TIME__, TEXT, LEN); }

// All four outputs are set to zero on every call; no clock is read.
void CPUTIME(std::int32_t& H, std::int32_t& M, std::int32_t& S, std::int32_t& MS) {
  H = 0;
  M = 0;
  S = 0;
  MS = 0;
}

// The tm fields are converted to calendar numbers: the year is counted from 1900 and the month
// from 0, hence the +1900 and +1.
void DATETIME(std::int32_t& YEAR, std::int32_t& MONTH, std::int32_t& DAY, std::int32_t& HOUR,
              std::int32_t& MINUTE, std::int32_t& SECOND) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  YEAR = local.tm_year + 1900;
  MONTH = local.tm_mon + 1;
  DAY = local.tm_mday;
  HOUR = local.tm_hour;
  MINUTE = local.tm_min;
  SECOND = local.tm_sec;
}

}  // namespace kalvo
