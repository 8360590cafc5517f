#pragma once
// Link routines for the engine: the front-end connection (index 0), line
// ends, co-simulation channels, output-curve calls and small services.

#include <cstdint>
#include <string_view>

#include "base/logical.hpp"

namespace kalvo {

void FE_PUT_INT(int index, std::int32_t value);
void FE_PUT_BYTE(int index, std::uint8_t value);
void FE_PUT_REAL(int index, double value);
void FE_PUT_CPLX(int index, double re, double im);
void FE_PUT_RTEXT(int index, double value);
void FE_PUT_STR(int index, std::string_view text);  // at most 511 characters sent
void FE_GET_INT(int index, std::int32_t& value);
void FE_GET_REAL(int index, double& value);
void FE_GET_CPLX(int index, double& re, double& im);
// Next string, blank-padded into the first n characters of out.
void FE_GET_STR(int index, int n, char* out);
void FE_SEND(int index);
Logical FE_RECV(int index, std::int8_t block);
Logical FE_POLL(int index);

// (value >> (shift mod 32), arithmetic) & ((1 << (width mod 32)) - 1)
std::int32_t GET_BITS(std::int32_t value, std::int32_t shift, std::int32_t width);
void SLEEP_MS(int milliseconds);

}  // namespace kalvo
