#pragma once
// Field formatting of numbers for console lines, reports and text files.
//
// Fields follow the classic fixed-format record rules:
//   Iw.m  integer right-aligned in w columns, at least m digits (leading
//         zeros), a minus sign when negative;
//   Fw.d  fixed notation, d digits after the point;
//   Ew.d  exponent notation 0.dddd E+xx (d mantissa digits); the exponent
//         has two digits and "E" up to 99 and three digits in place of the
//         "E" from 100 to 999 (0.1234-105); Ew.dEe gives e digits after "E";
//   Gw.d  general notation: when 0.1 <= |x| < 10^d after rounding to d
//         significant digits, or x is 0, fixed notation with the digits
//         after the point chosen so that d significant digits show, in
//         w - 4 columns followed by 4 blanks (e + 2 blanks with Ee); otherwise
//         exponent notation Ew.d.
// A value that does not fit its field is written as w asterisks. The "0"
// in front of the point of a value below 1 is left out when only that
// keeps the value in its field (so -0.12345678E+05 in 14 columns reads
// -.12345678E+05). Rounding is to the nearest, halves away from zero, taken
// on the exact binary value. A value that rounds to zero in fixed notation
// is written without a minus sign. Not-a-number is "NaN", infinities
// "Inf"/"-Inf" or "Infinity"/"-Infinity" when the field is wide enough.
//
// The scale argument (0 or 1) is the classic scale factor of exponent
// notation: with 1 the mantissa has one digit before the point and d after
// it (1.2345E+01); fixed notation in a G field ignores it.
//
// Number text is produced with std::to_chars and never depends on the
// C or C++ locale. Fields wider than 1000 columns are written as asterisks.
//
// Free-format lines (FreeLine) are the console lines of the engine: one
// leading blank, then the pieces one after another without separators:
// texts as they are, 32-bit integers right-aligned in 12 columns (I12),
// 64-bit integers in 22 (I22), reals as G24.15 with three exponent digits
// and scale 1 (fixed in 19 columns and 5 blanks for 0.1 <= |x| < 1e15,
// otherwise 1.234567890123457E+020 right-aligned in 24), logicals as " T"
// or " F", complex values as "(", re, ",", im, ")" with both parts in the
// same real form 23 columns wide. These are the conventional widths of
// list-directed output.

#include <complex>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/fixed_text.hpp"
#include "base/logical.hpp"

namespace kalvo {

// Appending forms: write the field at the end of out.
void put_i(std::string& out, std::int64_t v, int w, int m = 1);
void put_f(std::string& out, double x, int w, int d);
void put_e(std::string& out, double x, int w, int d, int e = 0, int scale = 0);
void put_g(std::string& out, double x, int w, int d, int e = 0, int scale = 0);
// Text in w columns: cut to its first w characters, or right-aligned with
// leading blanks when shorter.
void put_a(std::string& out, std::string_view text, int w);

// Returning forms of the same fields.
std::string fmt_i(std::int64_t v, int w, int m = 1);
std::string fmt_f(double x, int w, int d);
std::string fmt_e(double x, int w, int d, int e = 0, int scale = 0);
std::string fmt_g(double x, int w, int d, int e = 0, int scale = 0);
std::string fmt_a(std::string_view text, int w);

// Free-format pieces, appended as described above.
void put_free(std::string& out, std::int32_t v);
void put_free(std::string& out, std::int64_t v);
void put_free(std::string& out, double x);
void put_free(std::string& out, Logical l);
void put_free(std::string& out, std::complex<double> z);

// One free-format line under construction: starts with its leading blank.
class FreeLine {
 public:
  FreeLine() : text_(" ") {}

  FreeLine& operator<<(std::string_view s) {
    text_.append(s);
    return *this;
  }
  FreeLine& operator<<(const char* s) { return *this << std::string_view(s ? s : ""); }
  FreeLine& operator<<(const std::string& s) { return *this << std::string_view(s); }
  template <std::size_t N>
  FreeLine& operator<<(const FixedText<N>& t) {  // all N characters
    return *this << t.view();
  }
  FreeLine& operator<<(char c) {
    text_.push_back(c);
    return *this;
  }
  FreeLine& operator<<(bool b) { return *this << Logical(b); }
  FreeLine& operator<<(Logical l) {
    put_free(text_, l);
    return *this;
  }
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  FreeLine& operator<<(T v) {
    if constexpr (sizeof(T) <= 4 && !(std::unsigned_integral<T> && sizeof(T) == 4)) {
      put_free(text_, static_cast<std::int32_t>(v));
    } else {
      put_free(text_, static_cast<std::int64_t>(v));
    }
    return *this;
  }
  FreeLine& operator<<(double x) {
    put_free(text_, x);
    return *this;
  }
  FreeLine& operator<<(float x) { return *this << static_cast<double>(x); }
  FreeLine& operator<<(std::complex<double> z) {
    put_free(text_, z);
    return *this;
  }

  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

// The free-format line made of the given pieces.
template <class... P>
std::string free_line(const P&... pieces) {
  FreeLine line;
  ((void)(line << pieces), ...);
  return line.str();
}

}  // namespace kalvo
