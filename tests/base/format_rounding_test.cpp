// Rounding to significant digits near a half: the digits of E and G fields
// follow the exact binary value, also where its shortest decimal form ends
// in the 5 of a half, and for subnormal values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "base/format.hpp"

namespace kalvo {
namespace {

// Fourteen significant digits of doubles whose shortest form has fifteen,
// the last a 5. The exact values (worked with a long decimal expansion):
//   0.123456789012345     = 0.1234567890123449973...
//   1.00000000000005      = 1.0000000000000499600...
//   2.50000000000005      = 2.5000000000000501820...
//   9.99999999999995      = 9.9999999999999502620...
//   0.000123456789012345  = 0.0001234567890123449936...
//   12345678901234.5        exactly (a true half: away from zero)
//   7.77777777777775e-5   = 0.0000777777777777774969...
//   3.14159265358975      = 3.1415926535897500393...
TEST(FormatRounding, HalfInTheShortestDigitsFollowsTheExactValue) {
  struct Case {
    double x;
    const char* e;  // E22.13 with one digit before the point
    const char* g;  // G23.14
  };
  const Case cases[] = {
      {0.123456789012345, "  1.2345678901234E-001", "   0.12345678901234    "},
      {1.00000000000005, "  1.0000000000000E+000", "    1.0000000000000    "},
      {2.50000000000005, "  2.5000000000001E+000", "    2.5000000000001    "},
      {-2.50000000000005, " -2.5000000000001E+000", "   -2.5000000000001    "},
      {9.99999999999995, "  1.0000000000000E+001", "    10.000000000000    "},
      {0.000123456789012345, "  1.2345678901234E-004", "   0.12345678901234E-03"},
      {12345678901234.5, "  1.2345678901235E+013", "    12345678901235.    "},
      {7.77777777777775e-5, "  7.7777777777777E-005", "   0.77777777777777E-04"},
      {3.14159265358975, "  3.1415926535898E+000", "    3.1415926535898    "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fmt_e(c.x, 22, 13, 3, 1), c.e) << c.x;
    EXPECT_EQ(fmt_g(c.x, 23, 14), c.g) << c.x;
  }
}

// The significant digits and exponent of an E field with one digit before
// the point.
struct Digits {
  std::string mantissa;
  long exponent = 0;
};
Digits split(const std::string& text) {
  Digits d;
  const std::size_t e = text.find('E');
  for (std::size_t i = 0; i < e; ++i)
    if (text[i] >= '0' && text[i] <= '9') d.mantissa.push_back(text[i]);
  d.exponent = std::strtol(text.c_str() + e + 1, nullptr, 10);
  return d;
}

// Against the C library's correctly rounded conversion, which differs from
// rounding half away from zero only on an exact half: random normal and
// subnormal values, and values next to the halves of 14 and 15 digits.
TEST(FormatRounding, SignificantDigitsMatchTheCorrectlyRoundedValue) {
  std::mt19937_64 gen(20261213);
  char buf[128];
  int checked = 0;
  for (int i = 0; i < 60000; ++i) {
    double x = 0.0;
    switch (i % 3) {
      case 0: {
        const std::uint64_t bits = gen();
        std::memcpy(&x, &bits, sizeof x);
        break;
      }
      case 1: {
        // Subnormal.
        const std::uint64_t bits = gen() & ((std::uint64_t{1} << 52) - 1);
        std::memcpy(&x, &bits, sizeof x);
        break;
      }
      default: {
        // Next to a half at digit 15 or 16 of a random decimal.
        std::snprintf(buf, sizeof buf, "%llu5e%d",
                      static_cast<unsigned long long>(gen() % 100000000000000ULL) + (i % 2 ? 0 : 1000000000000ULL),
                      static_cast<int>(gen() % 60) - 30);
        x = std::strtod(buf, nullptr);
        if (gen() & 1) x = std::nextafter(x, (gen() & 1) ? 1.0e300 : -1.0e300);
        break;
      }
    }
    if (!std::isfinite(x) || x == 0.0) continue;
    for (int sig : {14, 15}) {
      // Leave out exact halves: there the library rounds to even.
      std::snprintf(buf, sizeof buf, "%.40e", x);
      const std::string long_form(buf);
      const std::size_t after = 2 + static_cast<std::size_t>(sig - 1) + (x < 0 ? 1 : 0);
      if (long_form[after] == '5' && long_form.find_first_not_of('0', after + 1) == long_form.find('e')) continue;
      std::snprintf(buf, sizeof buf, "%.*E", sig - 1, x);
      const Digits want = split(buf);
      const Digits got = split(fmt_e(x, 30, sig - 1, 3, 1));
      ASSERT_EQ(got.mantissa, want.mantissa) << buf << " from " << long_form;
      ASSERT_EQ(got.exponent, want.exponent) << buf << " from " << long_form;
      ++checked;
    }
  }
  EXPECT_GT(checked, 100000);
}

}  // namespace
}  // namespace kalvo
