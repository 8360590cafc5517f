/*
 * Formats numbers into fixed-width text fields and writes console lines. I, F, E and G build the
 * digits with snprintf or to_string. The private helpers then pad the result on the left to the
 * width, or fill the whole width with asterisks when it cannot fit. Non-finite values become words
 * instead. G reuses F and E, choosing between them by the rounded decimal exponent.
 */
#include "run/local_format.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kalvo::lfmt {

namespace {

std::string stars(int w) { return std::string(static_cast<std::size_t>(w > 0 ? w : 0), '*'); }

std::string right(std::string s, int w) {
  if (static_cast<int>(s.size()) > w) return stars(w);
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

// Drops the optional zero before the decimal point when the field is too
// narrow for it.
std::string fit_fixed(std::string s, int w) {
  if (static_cast<int>(s.size()) > w) {
    // Example: F(0.5, 3, 2) makes "0.50", four columns, which becomes ".50"; likewise "-0.50"
    // becomes "-.50".
    if (s.rfind("0.", 0) == 0) s.erase(0, 1);
    else if (s.rfind("-0.", 0) == 0) s.erase(1, 1);
  }
  return right(std::move(s), w);
}

}  // namespace

std::string I(long long v, int w, int m) {
  // Negating in unsigned arithmetic gives the magnitude even for the most negative long long.
  unsigned long long a = v < 0 ? 0ull - static_cast<unsigned long long>(v)
                               : static_cast<unsigned long long>(v);
  std::string digits = std::to_string(a);
  if (static_cast<int>(digits.size()) < m)
    digits.insert(0, static_cast<std::size_t>(m) - digits.size(), '0');
  // The sign is added after zero padding, so m counts digits only: I(-7, 5, 3) gives " -007".
  if (v < 0) digits.insert(0, 1, '-');
  return right(digits, w);
}

std::string F(double x, int w, int d) {
  if (!std::isfinite(x)) return right(std::isnan(x) ? "NaN" : (x < 0 ? "-Infinity" : "Infinity"), w);
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", d, x);
  std::string s(buf);
  // Even with no decimals a point is shown: F(3.0, 4, 0) gives "  3.".
  if (d == 0) s.push_back('.');
  return fit_fixed(s, w);
}

std::string E(double x, int w, int d, int e, char letter) {
  if (!std::isfinite(x)) return right(std::isnan(x) ? "NaN" : (x < 0 ? "-Infinity" : "Infinity"), w);
  if (d < 1) return stars(w);
  int ex = 0;
  std::string digits;
  if (x == 0.0) {
    digits.assign(static_cast<std::size_t>(d), '0');
  } else {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*e", d - 1, std::fabs(x));
    std::string s(buf);
    std::size_t epos = s.find('e');
    // printf puts one digit before the point, and moving to a 0.ddd mantissa raises the exponent
    // by one. Example: 1234.5 with d = 3 prints "1.23e+03", which gives digits "123" and ex = 4,
    // so the result is "0.123E+04".
    ex = std::atoi(s.c_str() + epos + 1) + 1;
    for (std::size_t k = 0; k < epos; ++k)
      if (s[k] != '.') digits.push_back(s[k]);
  }
  std::string out = (x < 0.0 || std::signbit(x)) && x != 0.0 ? "-" : "";
  out += "0." + digits;
  int aex = std::abs(ex);
  std::string exs = std::to_string(aex);
  if (static_cast<int>(exs.size()) > e) {
    // A three-digit exponent with two exponent digits drops the letter.
    if (e == 2 && aex <= 999) {
      out += (ex < 0 ? "-" : "+") + exs;
      return fit_fixed(out, w);
    }
    return stars(w);
  }
  exs.insert(0, static_cast<std::size_t>(e) - exs.size(), '0');
  out += letter;
  out += (ex < 0 ? "-" : "+") + exs;
  return fit_fixed(out, w);
}

std::string G(double x, int w, int d, int e) {
  if (!std::isfinite(x)) return right(std::isnan(x) ? "NaN" : (x < 0 ? "-Infinity" : "Infinity"), w);
  const int n = e + 2;  // blanks where an exponent would stand
  if (x == 0.0) return F(0.0, w - n, d - 1) + std::string(static_cast<std::size_t>(n), ' ');
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*e", d - 1, std::fabs(x));
  const int k = std::atoi(std::strchr(buf, 'e') + 1) + 1;  // 10^(k-1) <= |x| < 10^k after rounding
  // Example: 12.5 with d = 4 prints "1.250e+01", so k = 2. It is shown fixed with 2 decimals in w
  // - 4 columns, followed by 4 blanks.
  if (k >= 0 && k <= d) return F(x, w - n, d - k) + std::string(static_cast<std::size_t>(n), ' ');
  return E(x, w, d, e);
}

void console_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  // The flush makes each line appear at once, even when stdout is buffered.
  std::fflush(stdout);
}

}  // namespace kalvo::lfmt
