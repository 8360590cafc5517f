#include "base/format.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kalvo {

namespace {

constexpr int kMaxWidth = 1000;
// Digits kept beyond the rounding place on the fast path; only a tail of
// exactly 5 followed by zeros needs the exact expansion.
constexpr int kGuardDigits = 24;
// Precision after the point at which std::to_chars shows every digit of a
// double's exact decimal expansion (at most 767 significant digits).
constexpr int kExactPrecision = 780;

void put_stars(std::string& out, int w) { out.append(static_cast<std::size_t>(w), '*'); }

// Reads the digits (without the point) and the exponent of a scientific
// form d.ddd...e+XX written by std::to_chars into [buf, end): K such that the
// value is 0.d1d2... * 10^K. Returns the digit count.
int split_scientific(const char* buf, const char* end, char* digits, int& K) {
  int n = 0;
  const char* p = buf;
  for (; p < end && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') digits[n++] = *p;
  }
  int exp10 = 0;
  if (p < end) std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exp10);
  K = exp10 + 1;
  return n;
}

// Significant digits of a positive finite value with `precision` digits
// after the point, and K as above.
int sci_digits(double ax, int precision, char* digits, int& K) {
  char buf[kExactPrecision + 32];
  auto res = std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::scientific, precision);
  return split_scientific(buf, res.ptr, digits, K);
}

// The shortest digits that read back as ax (positive, finite), with K as in
// sci_digits: at most 17 of them.
int shortest_digits(double ax, char* digits, int& K) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::scientific);
  return split_scientific(buf, res.ptr, digits, K);
}

// Significant digits up to which the shortest digits round as the exact
// value does. The shortest digits S of a normal double x lie within half a
// unit of x's last binary place (at most 2^-53 of x) and are the closest to x of
// their length. Rounding to N <= 15 significant digits, a boundary (N
// digits, then a 5) or an N-digit value between x and S would have at most
// 16 digits and lie closer to x than S, so S would be it: S and x round
// alike, except when S ends in that 5 (the exact expansion decides), and
// when S has N digits or fewer, x rounds to S itself (the boundaries around
// S lie at least 5e-16 of S away).
constexpr int kShortestSig = 15;

// Rounded decimal digits of a positive finite value.
struct Rounded {
  char d[kMaxWidth + 8];
  int n = 0;  // number of digits in d
  int K = 0;  // value = 0.d1...dn * 10^K
  bool zero = false;
};

// Rounds ax (> 0, finite) half away from zero, either to `sig` significant
// digits (fixed_decimals < 0) or to `fixed_decimals` digits after the point.
Rounded round_value(double ax, int sig, int fixed_decimals) {
  Rounded r;
  const bool fixed = fixed_decimals >= 0;
  char tmp[kMaxWidth + kGuardDigits + 8];
  int K = 0;
  int N = 0;
  int have = 0;
  int precision = 40;
  bool shortest = false;
  if (!fixed && sig >= 1 && sig <= kShortestSig && ax >= std::numeric_limits<double>::min()) {
    have = shortest_digits(ax, tmp, K);
    N = sig;
    shortest = !(N == have - 1 && tmp[N] == '5');
  }
  while (!shortest) {
    have = sci_digits(ax, precision, tmp, K);
    N = fixed ? K + fixed_decimals : sig;
    if (N < 0) {
      r.zero = true;  // below half a unit of the last place kept
      return r;
    }
    if (N > kMaxWidth) N = kMaxWidth;
    if (N + kGuardDigits + 1 <= have || precision >= kExactPrecision) break;
    precision = N + kGuardDigits < kExactPrecision ? N + kGuardDigits : kExactPrecision;
  }
  const bool exact = !shortest && precision >= kExactPrecision;
  while (have < N + kGuardDigits + 1) tmp[have++] = '0';

  // Decide the rounding from the digits after place N.
  bool up = false;
  if (tmp[N] > '5') {
    up = true;
  } else if (tmp[N] == '5') {
    bool rest_zero = true;
    for (int i = N + 1; i < have; ++i) rest_zero = rest_zero && tmp[i] == '0';
    if (!rest_zero || exact) {
      up = true;
    } else {
      // Shown as a half: the exact expansion tells a true half (rounded
      // away from zero) from a value just below it.
      char full[kExactPrecision + 32];
      int K2 = 0;
      const int m = sci_digits(ax, kExactPrecision, full, K2);
      up = N < m && full[N] >= '5';
    }
  }
  std::memcpy(r.d, tmp, static_cast<std::size_t>(N));
  r.n = N;
  r.K = K;
  if (up) {
    int i = N - 1;
    while (i >= 0 && r.d[i] == '9') r.d[i--] = '0';
    if (i >= 0) {
      ++r.d[i];
    } else {
      // Every digit was 9 (or none was kept): the value becomes 0.1 * 10^(K+1).
      r.K = K + 1;
      r.d[0] = '1';
      if (N == 0) {
        r.n = 1;
      } else if (fixed) {
        r.d[r.n++] = '0';
      }
    }
  }
  if (r.n == 0) r.zero = true;
  return r;
}

// The digits of a fixed or exponent field before it is placed in its
// columns, built on the stack: formatting a number allocates nothing.
class FieldBody {
 public:
  void reserve(std::size_t) {}
  void push_back(char c) {
    if (n_ < kCap) buf_[n_++] = c;
  }
  void append(std::size_t count, char c) {
    while (count-- > 0) push_back(c);
  }
  void append(const char* s, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) push_back(s[i]);
  }
  bool empty() const { return n_ == 0; }
  operator std::string_view() const { return std::string_view(buf_, n_); }  // NOLINT

 private:
  static constexpr std::size_t kCap = 2 * kMaxWidth + 32;
  char buf_[kCap];
  std::size_t n_ = 0;
};

// Writes NaN or an infinity in w columns (right-aligned).
void put_nonfinite(std::string& out, double x, int w) {
  std::string_view s;
  if (std::isnan(x)) {
    s = "NaN";
  } else if (x > 0) {
    s = w >= 8 ? "Infinity" : "Inf";
  } else {
    s = w >= 9 ? "-Infinity" : "-Inf";
  }
  if (static_cast<int>(s.size()) > w) {
    put_stars(out, w);
    return;
  }
  out.append(static_cast<std::size_t>(w) - s.size(), ' ');
  out.append(s);
}

// Assembles sign, optional leading "0" and the rest in w columns.
void put_assembled(std::string& out, bool neg, bool optional_zero, std::string_view body, int w) {
  int len = (neg ? 1 : 0) + (optional_zero ? 1 : 0) + static_cast<int>(body.size());
  if (len > w && optional_zero) {
    optional_zero = false;
    --len;
  }
  if (len > w) {
    put_stars(out, w);
    return;
  }
  out.append(static_cast<std::size_t>(w - len), ' ');
  if (neg) out.push_back('-');
  if (optional_zero) out.push_back('0');
  out.append(body);
}

bool bad_field(std::string& out, int w) {
  if (w <= 0) return true;
  if (w > kMaxWidth) {
    put_stars(out, w);
    return true;
  }
  return false;
}

// Exponent part: "E+xx" (e == 0, |E| <= 99), "+xxx" (e == 0, |E| <= 999),
// or "E+" with e digits. Returns false when the exponent does not fit.
bool exponent_text(int E, int e, char* buf, int& len) {
  const int a = std::abs(E);
  const char sign = E < 0 ? '-' : '+';
  len = 0;
  if (e > 9) e = 9;
  int digits = e;
  if (e <= 0) {
    if (a <= 99) {
      digits = 2;
      buf[len++] = 'E';
    } else if (a <= 999) {
      digits = 3;
    } else {
      return false;
    }
  } else {
    buf[len++] = 'E';
  }
  buf[len++] = sign;
  char num[16];
  auto res = std::to_chars(num, num + sizeof num, a);
  const int nd = static_cast<int>(res.ptr - num);
  if (nd > digits) return false;
  for (int i = nd; i < digits; ++i) buf[len++] = '0';
  for (int i = 0; i < nd; ++i) buf[len++] = num[i];
  return true;
}

}  // namespace

void put_i(std::string& out, std::int64_t v, int w, int m) {
  if (bad_field(out, w)) return;
  if (m < 0) m = 0;
  if (m == 0 && v == 0) {
    out.append(static_cast<std::size_t>(w), ' ');
    return;
  }
  const bool neg = v < 0;
  const std::uint64_t a = neg ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  char num[24];
  auto res = std::to_chars(num, num + sizeof num, a);
  const int nd = static_cast<int>(res.ptr - num);
  const int digits = nd > m ? nd : m;
  const int len = digits + (neg ? 1 : 0);
  if (len > w) {
    put_stars(out, w);
    return;
  }
  out.append(static_cast<std::size_t>(w - len), ' ');
  if (neg) out.push_back('-');
  out.append(static_cast<std::size_t>(digits - nd), '0');
  out.append(num, static_cast<std::size_t>(nd));
}

namespace {

// A fixed field of x; ROUNDED, when given, holds |x| (not zero) already
// rounded to d digits after the point.
void fixed_field(std::string& out, double x, int w, int d, const Rounded* rounded) {
  if (bad_field(out, w)) return;
  if (d < 0) d = 0;
  if (!std::isfinite(x)) {
    put_nonfinite(out, x, w);
    return;
  }
  if (d >= w) {
    put_stars(out, w);
    return;
  }
  const double ax = std::fabs(x);
  FieldBody body;
  body.reserve(static_cast<std::size_t>(w) + 2);
  bool int_part_empty = true;
  bool all_zero = true;
  if (ax != 0.0) {
    // Integer digits alone would not fit: no need to round. A value
    // rounded already has at most K integer digits, and its floor(log10) is
    // at most K: below w, the test can only pass.
    if ((rounded == nullptr || rounded->K >= w) && std::floor(std::log10(ax)) >= w) {
      put_stars(out, w);
      return;
    }
    Rounded own;
    if (rounded == nullptr) own = round_value(ax, 0, d);
    const Rounded& r = rounded != nullptr ? *rounded : own;
    if (!r.zero) {
      const int int_digits = r.n - d;
      for (int i = 0; i < int_digits; ++i) body.push_back(r.d[i]);
      int_part_empty = int_digits <= 0;
      body.push_back('.');
      for (int i = int_digits; i < 0; ++i) body.push_back('0');
      for (int i = int_digits > 0 ? int_digits : 0; i < r.n; ++i) body.push_back(r.d[i]);
      for (int i = 0; i < r.n; ++i) all_zero = all_zero && r.d[i] == '0';
    }
  }
  if (body.empty()) {
    body.push_back('.');
    body.append(static_cast<std::size_t>(d), '0');
  }
  const bool neg = x < 0 && !all_zero;
  put_assembled(out, neg, int_part_empty, body, w);
}

}  // namespace

void put_f(std::string& out, double x, int w, int d) { fixed_field(out, x, w, d, nullptr); }

void put_e(std::string& out, double x, int w, int d, int e, int scale) {
  if (bad_field(out, w)) return;
  if (d < 0) d = 0;
  if (!std::isfinite(x)) {
    put_nonfinite(out, x, w);
    return;
  }
  if (d > w) {
    put_stars(out, w);
    return;
  }
  const bool one_before = scale == 1;
  const int sig = one_before ? d + 1 : d;
  const double ax = std::fabs(x);
  char mant[kMaxWidth + 8];
  int E = 0;
  if (ax == 0.0 || sig == 0) {
    std::memset(mant, '0', static_cast<std::size_t>(sig));
    if (ax != 0.0) {
      // No digit to show: only the exponent of the rounded value matters.
      E = round_value(ax, 1, -1).K;
    }
  } else {
    Rounded r = round_value(ax, sig, -1);
    std::memcpy(mant, r.d, static_cast<std::size_t>(sig));
    E = one_before ? r.K - 1 : r.K;
  }
  char expo[16];
  int elen = 0;
  if (!exponent_text(E, e, expo, elen)) {
    put_stars(out, w);
    return;
  }
  FieldBody body;
  body.reserve(static_cast<std::size_t>(sig + elen + 2));
  if (one_before) {
    body.push_back(mant[0]);
    body.push_back('.');
    body.append(mant + 1, static_cast<std::size_t>(d));
  } else {
    body.push_back('.');
    body.append(mant, static_cast<std::size_t>(d));
  }
  body.append(expo, static_cast<std::size_t>(elen));
  put_assembled(out, x < 0, !one_before, body, w);
}

void put_g(std::string& out, double x, int w, int d, int e, int scale) {
  if (bad_field(out, w)) return;
  if (d < 1) d = 1;
  if (!std::isfinite(x)) {
    put_nonfinite(out, x, w);
    return;
  }
  const int blanks = e > 0 ? e + 2 : 4;
  const double ax = std::fabs(x);
  int decimals = -1;
  // Built in place: a Rounded is a kilobyte of digits.
  const auto rounded = [ax, d]() -> Rounded {
    if (ax == 0.0) return Rounded{};
    return round_value(ax, d, -1);
  };
  const Rounded r = rounded();
  if (ax == 0.0) {
    decimals = d - 1;
  } else {
    if (r.K >= 0 && r.K <= d) decimals = d - r.K;
  }
  if (decimals < 0) {
    put_e(out, x, w, d, e, scale);
    return;
  }
  if (w - blanks < 1) {
    put_stars(out, w);
    return;
  }
  const std::size_t start = out.size();
  // Rounded to d significant digits with K digits before the point, the
  // value is rounded to d - K digits after it: the fixed field takes the
  // same digits (when the rounding carried into a new leading digit, both
  // roundings give 1 followed by d - 1 zeros).
  fixed_field(out, x, w - blanks, decimals, ax == 0.0 ? nullptr : &r);
  if (out[start] == '*') {
    out.resize(start);
    put_stars(out, w);
    return;
  }
  out.append(static_cast<std::size_t>(blanks), ' ');
}

void put_a(std::string& out, std::string_view text, int w) {
  if (w < 0) w = 0;
  if (static_cast<int>(text.size()) >= w) {
    out.append(text.substr(0, static_cast<std::size_t>(w)));
  } else {
    out.append(static_cast<std::size_t>(w) - text.size(), ' ');
    out.append(text);
  }
}

std::string fmt_i(std::int64_t v, int w, int m) {
  std::string s;
  put_i(s, v, w, m);
  return s;
}
std::string fmt_f(double x, int w, int d) {
  std::string s;
  put_f(s, x, w, d);
  return s;
}
std::string fmt_e(double x, int w, int d, int e, int scale) {
  std::string s;
  put_e(s, x, w, d, e, scale);
  return s;
}
std::string fmt_g(double x, int w, int d, int e, int scale) {
  std::string s;
  put_g(s, x, w, d, e, scale);
  return s;
}
std::string fmt_a(std::string_view text, int w) {
  std::string s;
  put_a(s, text, w);
  return s;
}

void put_free(std::string& out, std::int32_t v) { put_i(out, v, 12); }
void put_free(std::string& out, std::int64_t v) { put_i(out, v, 22); }
void put_free(std::string& out, double x) { put_g(out, x, 24, 15, 3, 1); }
void put_free(std::string& out, Logical l) { out.append(l ? " T" : " F"); }

void put_free(std::string& out, std::complex<double> z) {
  out.push_back('(');
  put_g(out, z.real(), 23, 15, 3, 1);
  out.push_back(',');
  put_g(out, z.imag(), 23, 15, 3, 1);
  out.push_back(')');
}

}  // namespace kalvo
