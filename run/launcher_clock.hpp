#pragma once
// Clock services of the engine: the build stamp, the processor time and the
// calendar.

#include <cstdint>
#include <string_view>

#include "base/fixed_text.hpp"

namespace kalvo {

// "Build# yyyymmdd" of the day the engine was built, blank-padded (or cut)
// to LEN characters.
void BUILDSTAMP(char* TEXT, std::int32_t LEN);
template <std::size_t N>
void BUILDSTAMP(FixedText<N>& TEXT) {
  BUILDSTAMP(TEXT.data(), static_cast<std::int32_t>(N));
}
// The same from a date text "Mmm dd yyyy" and a time text "hh:mm:ss". A month
// name that is not one of the twelve is warned about and taken as January.
void BuildStampFrom(std::string_view date, std::string_view time, char* TEXT, std::int32_t LEN);

// Processor time used: reported as zero hours, minutes, seconds and
// milliseconds.
void CPUTIME(std::int32_t& H, std::int32_t& M, std::int32_t& S, std::int32_t& MS);

// The current local date and time.
void DATETIME(std::int32_t& YEAR, std::int32_t& MONTH, std::int32_t& DAY, std::int32_t& HOUR,
              std::int32_t& MINUTE, std::int32_t& SECOND);

}  // namespace kalvo
