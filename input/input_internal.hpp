#pragma once
// Shared pieces of the case readers: console lines, routine names, reads of
// one value from a value text with the "nothing given" case told apart.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "base/fixed_text.hpp"
#include "base/freeformat.hpp"
#include "base/units.hpp"
#include "include/s0.hpp"

namespace kalvo::input {

// One free-format console line (leading blank, pieces one after another).
template <class... P>
void say(const P&... pieces) {
  write_free(CONSOLEUNIT, pieces...);
}

// A name as the messages show it: without trailing blanks.
template <std::size_t N>
std::string_view shown(const FixedText<N>& t) {
  return t.trimmed();
}

// The first n characters of a text (for names cut to a field).
template <std::size_t N>
std::string_view first_chars(const FixedText<N>& t, std::size_t n) {
  return trim_right(t.view().substr(0, n < N ? n : N));
}

// One value read from a value text. given is false when the list ended
// before a value (a "/" or an empty value first): the item kept its value.
struct OneValue {
  ReadResult result;
  bool given = false;
};

inline OneValue read_one_real(std::string_view text, double& out) {
  double v = std::numeric_limits<double>::quiet_NaN();  // no text reads as NaN
  OneValue r;
  r.result = read_values(text, v);
  r.given = r.result.ok() && !std::isnan(v);
  if (r.given) out = v;
  return r;
}

inline OneValue read_one_int(std::string_view text, std::int32_t& out) {
  // Two reads with different presets tell "not given" from any value.
  std::int32_t a = 0;
  std::int32_t b = 1;
  OneValue r;
  r.result = read_values(text, a);
  if (!r.result.ok()) return r;
  read_values(text, b);
  r.given = a == b;
  if (r.given) out = a;
  return r;
}

}  // namespace kalvo::input
