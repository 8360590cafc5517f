/*
 * Reads the local and monotonic clocks, turns the compiler's build date into a "Build# YYYYMMDD"
 * stamp, and splits millisecond counts into hours, minutes, seconds and milliseconds. READ_CLOCK
 * feeds DATETIME and the elapsed-time pair. A test clock in CLOCK_SOURCE replaces every reading it
 * gives. CPUTIME and elapsed_between both go through split_ms, which turns negative counts into
 * zero and caps the hours at the 32-bit maximum.
 */
#include "run/clock.hpp"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

namespace kalvo {

ClockReading READ_CLOCK() {
  if (CLOCK_SOURCE) return CLOCK_SOURCE();
  // The calendar fields come from the wall clock, but steady_ms comes from the monotonic clock, so
  // an elapsed time is not moved by changes of the wall clock during a run.
  timespec wall{}, mono{};
  clock_gettime(CLOCK_REALTIME, &wall);
  clock_gettime(CLOCK_MONOTONIC, &mono);
  std::tm lt{};
  localtime_r(&wall.tv_sec, &lt);
  ClockReading r;
  r.year = lt.tm_year + 1900;
  r.month = lt.tm_mon + 1;
  r.day = lt.tm_mday;
  r.hour = lt.tm_hour;
  r.minute = lt.tm_min;
  r.second = lt.tm_sec;
  r.millisecond = static_cast<int>(wall.tv_nsec / 1000000);
  r.steady_ms = static_cast<long long>(mono.tv_sec) * 1000 + mono.tv_nsec / 1000000;
  return r;
}

std::string build_stamp(std::string_view date, std::string_view time) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::string d(date), t(time);
  char mon[4] = {0, 0, 0, 0};
  int day = 1, year = 1970, hh = 0, mm = 0, ss = 0;
  // A text that sscanf cannot read leaves the presets: day 1, year 1970, 00:00:00.
  std::sscanf(d.c_str(), "%3s %d %d", mon, &day, &year);
  std::sscanf(t.c_str(), "%d:%d:%d", &hh, &mm, &ss);
  int month = 0;
  for (int k = 0; k < 12; ++k)
    if (std::strncmp(mon, kMonths[k], 3) == 0 && std::strlen(mon) == 3) month = k + 1;
  if (month == 0) {
    std::fprintf(stderr, "WARNING: wrong time stamp '%s' in code!\n", d.c_str());
    month = 1;
  }
  std::tm tmv{};
  tmv.tm_year = year - 1900;
  tmv.tm_mon = month - 1;
  tmv.tm_mday = day;
  tmv.tm_hour = hh;
  tmv.tm_min = mm;
  tmv.tm_sec = ss;
  tmv.tm_isdst = -1;
  // mktime normalises the fields, and the normalised date is read back only when it succeeds. For
  // example, "Feb 30 2024" becomes 20240301.
  const std::time_t tt = std::mktime(&tmv);
  std::tm back{};
  if (tt != static_cast<std::time_t>(-1) && localtime_r(&tt, &back) != nullptr) {
    year = back.tm_year + 1900;
    month = back.tm_mon + 1;
    day = back.tm_mday;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "Build# %4d%02d%02d", year, month, day);
  return buf;
}

void BUILDSTAMP(char* TEXT, int LEN) {
  const std::string s = build_stamp(__DATE__, __TIME__);
  // Exactly LEN characters are written: the stamp is cut short or blank-padded, and no terminator
  // is added.
  for (int k = 0; k < LEN; ++k)
    TEXT[k] = k < static_cast<int>(s.size()) ? s[static_cast<std::size_t>(k)] : ' ';
}

// For example, 3723456 ms gives 1 h, 2 m, 3 s and 456 ms.
HMSms split_ms(long long ms) {
  if (ms < 0) ms = 0;
  HMSms r;
  r.ms = static_cast<std::int32_t>(ms % 1000);
  long long s = ms / 1000;
  r.s = static_cast<std::int32_t>(s % 60);
  long long m = s / 60;
  r.m = static_cast<std::int32_t>(m % 60);
  long long h = m / 60;
  r.h = h > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                    : static_cast<std::int32_t>(h);
  return r;
}

HMSms elapsed_between(const ClockReading& start, const ClockReading& stop) {
  return split_ms(stop.steady_ms - start.steady_ms);
}

void CPUTIME(std::int32_t& H, std::int32_t& M, std::int32_t& S, std::int32_t& MS) {
  timespec ts{};
  long long ms = 0;
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) == 0)
    ms = static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  // A clock_gettime failure is reported as a CPU time of zero.
  const HMSms r = split_ms(ms);
  H = r.h;
  M = r.m;
  S = r.s;
  MS = r.ms;
}

void DATETIME(std::int32_t& YEAR, std::int32_t& MONTH, std::int32_t& DAY, std::int32_t& HOUR,
              std::int32_t& MINUTE, std::int32_t& SECOND) {
  const ClockReading r = READ_CLOCK();
  YEAR = r.year;
  MONTH = r.month;
  DAY = r.day;
  HOUR = r.hour;
  MINUTE = r.minute;
  SECOND = r.second;
}

}  // namespace kalvo
