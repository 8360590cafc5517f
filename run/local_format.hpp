#pragma once
// Small field formatter and console writer used by the run frame until the
// runtime's units table and field formatter take their place.

#include <cstdint>
#include <string>
#include <string_view>

namespace kalvo::lfmt {

// Integer right-aligned in w columns, at least m digits (leading zeros);
// asterisks when it does not fit.
std::string I(long long v, int w, int m = 0);
// Fixed notation, w columns, d decimals.
std::string F(double x, int w, int d);
// Exponent notation 0.ddddE+xx, w columns, d digits in the mantissa, e
// exponent digits; letter 'E' or 'D'.
std::string E(double x, int w, int d, int e = 2, char letter = 'E');
// General notation, w columns, d significant digits.
std::string G(double x, int w, int d, int e = 2);

// One line on the console (standard output), flushed.
void console_line(std::string_view line);

// A free-format console line: one leading blank, pieces one after another,
// integers right-aligned in 12 columns.
class FreeLine {
 public:
  FreeLine() : s_(" ") {}
  FreeLine& operator<<(std::string_view t) {
    s_.append(t);
    return *this;
  }
  FreeLine& operator<<(const char* t) { return *this << std::string_view(t); }
  FreeLine& operator<<(int v) {
    s_.append(I(v, 12));
    return *this;
  }
  const std::string& str() const { return s_; }
  void write() const { console_line(s_); }

 private:
  std::string s_;
};

}  // namespace kalvo::lfmt
