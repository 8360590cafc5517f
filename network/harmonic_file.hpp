#pragma once
// Harmonic source file: a header line, then three real values per harmonic.

#include <cstdint>
#include <string_view>

namespace kalvo {

// Reads N harmonics of the file NAME (at most 72 characters) into the
// run-time constants: value 1 of harmonic i to RTCF(NRTCF + i - 1), value 2
// to RTCF(NRTCF + N + i - 1), value 3 to RTCF(NRTCF + 2N + i - 1); then
// advances NRTCF by 3N. Any failure stops the run.
void CUS_HARM_CFG(const std::int32_t& N, std::string_view NAME);

}  // namespace kalvo
