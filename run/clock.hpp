#pragma once
// Clock services of the engine: build stamp, process CPU time, calendar
// readings and elapsed time.

#include <cstdint>
#include <string>
#include <string_view>

namespace kalvo {

// One reading of the local clock, with a monotonic millisecond count for
// elapsed times.
struct ClockReading {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  long long steady_ms = 0;
};

// Reads the local clock (through CLOCK_SOURCE when set).
ClockReading READ_CLOCK();
// Replacement clock for tests; null in normal runs.
inline ClockReading (*CLOCK_SOURCE)() = nullptr;

// Writes "Build# YYYYMMDD" (the build date) into TEXT, blank-padded to LEN.
void BUILDSTAMP(char* TEXT, int LEN);
// The 15-character stamp for a date text "Mmm dd yyyy" and a time text
// "hh:mm:ss"; an unknown month is reported on the error stream and taken
// as January.
std::string build_stamp(std::string_view date, std::string_view time);

// CPU time used by the process so far (user and system).
void CPUTIME(std::int32_t& H, std::int32_t& M, std::int32_t& S, std::int32_t& MS);
// Current local date and time.
void DATETIME(std::int32_t& YEAR, std::int32_t& MONTH, std::int32_t& DAY, std::int32_t& HOUR,
              std::int32_t& MINUTE, std::int32_t& SECOND);

// Milliseconds split into hours (not wrapped at 24), minutes, seconds and
// milliseconds.
struct HMSms {
  std::int32_t h = 0, m = 0, s = 0, ms = 0;
};
HMSms split_ms(long long ms);
// Elapsed time between two clock readings, from the monotonic counts.
HMSms elapsed_between(const ClockReading& start, const ClockReading& stop);

}  // namespace kalvo
