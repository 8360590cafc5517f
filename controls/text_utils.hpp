#pragma once
// Text and number utilities for message texts, file names and report lines
// built from fixed-length blank-filled text.

#include <cstdint>
#include <string_view>

#include "base/fixed_text.hpp"
#include "base/logical.hpp"

namespace kalvo {

// Position (from 1) of the last character that is not a blank; 0 when the
// text is all blanks or empty. Only the blank counts as empty.
std::int32_t TRIMLEN(std::string_view text);

// True when any of the first 72 characters (blank-padded) is not a blank.
Logical NONBLANK72(std::string_view text);

// 72 blanks.
FixedText<72> BLANK72();

// The decimal form of i, starting in column 1.
FixedText<72> INT2TXT(std::int32_t i);

// INT2TXT(i) with "0" characters put in front up to width characters.
FixedText<72> INT2TXTZ(std::int32_t width, std::int32_t i);

// x written under a parenthesised list of field descriptors (Fw.d, Ew.d,
// Ew.dEe, Dw.d, Gw.d, Gw.dEe, with Tn, TLn, TRn and nX), then moved left to
// column 1. A format that cannot be read gives a warning and 72 blanks.
FixedText<72> REAL2TXT(double x, std::string_view format);

// x rounded to seven or eight significant digits.
double ROUND_SIG(double x);

}  // namespace kalvo
