#pragma once
// Records of snapshot files as the tests work them out by hand: the fields
// of the general and exponent forms, rows of fields, integer records and
// padded names.

#include <cstdio>
#include <string>
#include <vector>

namespace kalvo::snaptest {

// Fields of the general form.
inline const std::string Z = "  0.000000000000000     ";
inline const std::string ONE = "  1.000000000000000     ";
inline const std::string TWO = "  2.000000000000000     ";
// Exponent form of 1 and 0 in 24 columns (pair lines and wide real rows).
inline const std::string E1 = " 0.1000000000000000E+001";
inline const std::string E0 = " 0.0000000000000000E+000";

// A record of the fields, each after one blank.
inline std::string Row(const std::vector<std::string>& fields) {
  std::string r;
  for (const auto& f : fields) {
    r += ' ';
    r += f;
  }
  return r;
}
// A record of N zero fields.
inline std::string Zeros(int n) { return Row(std::vector<std::string>(static_cast<std::size_t>(n), Z)); }
// A record of integers, 12 columns each.
inline std::string Ints(const std::vector<int>& v) {
  std::string r;
  char buf[16];
  for (int x : v) {
    std::snprintf(buf, sizeof buf, " %11d", x);
    r += buf;
  }
  return r;
}
// A complex field pair.
inline std::string Cx(const std::string& re, const std::string& im) {
  std::string r = " (";
  r += re;
  r += ',';
  r += im;
  r += ')';
  return r;
}
// S blank-padded (or cut) to N characters.
inline std::string Pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

}  // namespace kalvo::snaptest
