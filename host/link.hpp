#pragma once
// Link routines for the engine: the front-end connection (index 0), line
// ends, co-simulation channels, output-curve calls and small services.
//
// The FE_* routines act on the installed front-end connection (link_state):
// without one, puts and sends do nothing, gets yield 0 or blanks and FE_RECV
// and FE_POLL are false. An index other than 0 names no connection and is
// treated the same way. A front-end link found closed or failed by FE_RECV or
// FE_POLL ends the run through the fatal-stop service (routine name FE_RECV
// or FE_POLL): nothing can answer the engine's waits any more.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/fixed_text.hpp"
#include "base/logical.hpp"

namespace kalvo {

void FE_PUT_INT(int index, std::int32_t value);
// Appends the byte's value 0-255 as a 32-bit integer.
void FE_PUT_BYTE(int index, std::uint8_t value);
void FE_PUT_REAL(int index, double value);
void FE_PUT_CPLX(int index, double re, double im);
// Appends the real as a string formatted "%.4g".
void FE_PUT_RTEXT(int index, double value);
// Appends the text up to its first NUL, at most 511 characters, and a NUL.
void FE_PUT_STR(int index, std::string_view text);
void FE_GET_INT(int index, std::int32_t& value);
void FE_GET_REAL(int index, double& value);
void FE_GET_CPLX(int index, double& re, double& im);
// Next string, blank-padded into the first n characters of out (cut at n).
void FE_GET_STR(int index, int n, char* out);
template <std::size_t N>
void FE_GET_STR(int index, FixedText<N>& out) {
  FE_GET_STR(index, static_cast<int>(N), out.data());
}
// Sends the outgoing message and starts a new, empty one.
void FE_SEND(int index);
// True when a whole message was received; block (bit 0) waits for one.
Logical FE_RECV(int index, std::int8_t block);
// True when input is waiting.
Logical FE_POLL(int index);

// (value >> (shift mod 32), arithmetic) & ((1 << (width mod 32)) - 1)
std::int32_t GET_BITS(std::int32_t value, std::int32_t shift, std::int32_t width);
// The computer's host name, at most 15 characters, written over the first
// characters of out (16 characters) without terminator or blank fill; out is
// unchanged when the name cannot be read.
void GET_HOSTNAME(char* out);
inline void GET_HOSTNAME(FixedText<16>& out) { GET_HOSTNAME(out.data()); }
// Suspends the process for that many milliseconds (0 or less: yields).
void SLEEP_MS(int milliseconds);

// Text conversions at the boundary of the connection layer.
// With length >= 1: at most length characters of source, stopping at a NUL;
// when all length characters were taken, trailing blanks are removed. With
// length < 1: the NUL-terminated source whole.
std::string FromPaddedText(const char* source, int length);
// The same into destination (destination_size bytes, always terminated).
void FromPaddedText(char* destination, std::size_t destination_size, const char* source,
                    int length);
// With length >= 1: the characters of the NUL-terminated source up to length,
// the rest of the length filled with blanks (no terminator). With length < 1:
// copies source with its NUL.
void ToPaddedText(char* destination, const char* source, int length);

}  // namespace kalvo
