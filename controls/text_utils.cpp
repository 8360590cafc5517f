/*
 * Builds fixed 72-column texts from integers and reals, and trims or tests blank-padded text.
 * REAL2TXT hands its format to FormatReader, which walks it once and writes a single value into a
 * 72-blank record at the column its position descriptors reach. It also reports whether the text
 * could be read. The record is then moved left to column 1 by adjust_left, as INT2TXT does for its
 * 12-wide integer field. INT2TXTZ builds on INT2TXT and TRIMLEN.
 */
#include "controls/text_utils.hpp"

#include <cctype>
#include <cmath>
#include <string>

#include "base/format.hpp"
#include "base/nint.hpp"
#include "run/console.hpp"
#include "run/messages.hpp"

namespace kalvo {

namespace {

constexpr std::size_t kLen = 72;

// Moves the text left so that its first non-blank character is in column 1.
FixedText<72> adjust_left(std::string_view s) {
  // Only the blank is skipped, not tabs or other white space.
  std::size_t first = 0;
  while (first < s.size() && s[first] == ' ') ++first;
  return FixedText<72>(s.substr(first));
}

// 10 raised to an integer power, by repeated multiplication (and one
// division for a negative power).
double pow10i(int n) {
  // For example, n = -3 gives 1 / 1000.
  double p = 1.0;
  for (int k = 0; k < (n < 0 ? -n : n); ++k) p *= 10.0;
  return n < 0 ? 1.0 / p : p;
}

// An exponent field with "D" in place of "E".
std::string exponent_letter_d(std::string field) {
  const std::size_t p = field.find('E');
  if (p != std::string::npos) field[p] = 'D';
  return field;
}

// Reader of one format text.
class FormatReader {
 public:
  explicit FormatReader(std::string_view f) : f_(f) {}

  // pos is the 0-based output column. Any text that cannot be read returns false. Only the first
  // data descriptor writes x; a second one ends the scan with success and leaves the rest of the
  // format unread.
  bool run(double x, std::string& rec) {
    skip_blanks();
    if (!eat('(')) return false;
    int pos = 0;
    bool used = false;
    for (;;) {
      skip_blanks();
      if (eat(')')) break;
      if (at_end()) return false;
      // -1 marks a missing repeat count, so a plain X moves one column.
      int count = -1;
      if (std::isdigit(static_cast<unsigned char>(peek()))) count = number();
      skip_blanks();
      char c = static_cast<char>(std::toupper(static_cast<unsigned char>(peek())));
      if (c == 'X') {
        ++i_;
        pos += count < 0 ? 1 : count;
      } else if (c == 'T') {
        ++i_;
        char c2 = static_cast<char>(std::toupper(static_cast<unsigned char>(peek())));
        if (c2 == 'L' || c2 == 'R') ++i_;
        if (!std::isdigit(static_cast<unsigned char>(peek()))) return false;
        int n = number();
        // TLn moves left but not before column 1, TRn moves right, and Tn moves to column n, with
        // T0 treated as T1.
        if (c2 == 'L') pos = pos - n < 0 ? 0 : pos - n;
        else if (c2 == 'R') pos += n;
        else pos = n - 1 < 0 ? 0 : n - 1;
      } else if (c == 'F' || c == 'E' || c == 'D' || c == 'G') {
        // A zero repeat count is refused; other counts do not repeat the field.
        if (count == 0) return false;
        ++i_;
        if (!std::isdigit(static_cast<unsigned char>(peek()))) return false;
        int w = number();
        if (!eat('.') || !std::isdigit(static_cast<unsigned char>(peek()))) return false;
        int d = number();
        int e = 0;  // the usual two exponent digits
        if ((c == 'E' || c == 'G') && (peek() == 'E' || peek() == 'e')) {
          ++i_;
          if (!std::isdigit(static_cast<unsigned char>(peek()))) return false;
          e = number();
          // An explicit exponent width must be 1 to 4; 0 leaves the width to fmt_e or fmt_g.
          if (e < 1 || e > 4) return false;
        }
        if (w < 1 || w > 72 || d > 60) return false;
        if (used) break;  // no further value to write
        std::string field;
        if (c == 'F') field = fmt_f(x, w, d);
        else if (c == 'E') field = fmt_e(x, w, d, e);
        else if (c == 'D') field = exponent_letter_d(fmt_e(x, w, d));
        else field = fmt_g(x, w, d, e);
        // put drops characters past column 72, so a field starting beyond the record writes
        // nothing.
        put(rec, pos, field);
        pos += w;
        used = true;
      } else {
        return false;
      }
      skip_blanks();
      // Items are separated by commas; a closing parenthesis is consumed at the top of the loop.
      if (eat(',')) continue;
      if (peek() == ')') continue;
      return false;
    }
    return true;
  }

 private:
  static void put(std::string& rec, int pos, const std::string& field) {
    for (std::size_t k = 0; k < field.size(); ++k) {
      std::size_t p = static_cast<std::size_t>(pos) + k;
      if (p < rec.size()) rec[p] = field[k];
    }
  }
  bool at_end() const { return i_ >= f_.size(); }
  char peek() const { return at_end() ? '\0' : f_[i_]; }
  bool eat(char c) {
    if (peek() == c) {
      ++i_;
      return true;
    }
    return false;
  }
  void skip_blanks() {
    while (!at_end() && f_[i_] == ' ') ++i_;
  }
  int number() {
    long v = 0;
    while (std::isdigit(static_cast<unsigned char>(peek()))) {
      // Digits past the sixth are still read but no longer accumulate, so the int cast cannot
      // overflow.
      if (v < 100000) v = v * 10 + (f_[i_] - '0');
      ++i_;
    }
    return static_cast<int>(v);
  }

  std::string_view f_;
  std::size_t i_ = 0;
};

}  // namespace

std::int32_t TRIMLEN(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return static_cast<std::int32_t>(n);
}

Logical NONBLANK72(std::string_view text) {
  // A shorter text is tested as it stands.
  std::string_view t = text.substr(0, kLen);
  for (char c : t)
    if (c != ' ') return true;
  return false;
}

FixedText<72> BLANK72() { return FixedText<72>(); }

FixedText<72> INT2TXT(std::int32_t i) { return adjust_left(fmt_i(i, 12)); }

FixedText<72> INT2TXTZ(std::int32_t width, std::int32_t i) {
  FixedText<72> t = INT2TXT(i);
  const std::int32_t n = TRIMLEN(t.view());
  // Width 5 and i 42 give n 2, so three zeros make 00042. A width no greater than n returns the
  // text unchanged, and a width above 72 is cut to 72.
  if (width <= n) return t;
  if (width > 72) width = 72;
  std::string s(static_cast<std::size_t>(width - n), '0');
  s.append(t.view().substr(0, static_cast<std::size_t>(n)));
  return FixedText<72>(s);
}

FixedText<72> REAL2TXT(double x, std::string_view format) {
  std::string rec(kLen, ' ');
  FormatReader reader(format);
  if (!reader.run(x, rec)) {
    std::string msg = "REAL2TXT: cannot read the format text ";
    msg.append(format);
    POSTWARN(0, 0, 1, msg);
    return FixedText<72>();
  }
  return adjust_left(rec);
}

// Rounds to a multiple of 10^(k - 7), where k is log10 |x| rounded to the nearest integer. For
// example, 123.456789 gives k 2, a step of 1e-5 and 123.45679. Magnitudes under 1e-30 and
// non-finite values are returned unrounded.
double ROUND_SIG(double x) {
  const double s = x >= 0.0 ? 1.0 : -1.0;
  double a = std::fabs(x);
  if (!std::isfinite(a)) return x;
  if (a >= 1e-30) {
    const double lg = std::log10(a);
    const int k = static_cast<int>(lg >= 0.0 ? lg + 0.5 : lg - 0.5);
    const double d = pow10i(k - 7);
    a = d * static_cast<double>(nint64(a / d));
  }
  return a * s;
}

}  // namespace kalvo
