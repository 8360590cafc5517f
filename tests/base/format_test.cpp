// Field formatting: integer, fixed, exponent and general fields, and the
// free-format console line. Every expected text is worked by hand from the
// exact binary value of the double (e.g. 12.345 is 12.34500000000000063...,
// 2.675 is 2.67499999999999982...).
#include <gtest/gtest.h>

#include <clocale>
#include <complex>
#include <cstdint>
#include <limits>
#include <string>

#include "base/format.hpp"

namespace kalvo {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(FormatInteger, RightAlignedWithMinimumDigits) {
  struct Case {
    std::int64_t v;
    int w, m;
    const char* text;
  };
  const Case cases[] = {
      {5, 3, 1, "  5"},
      {-5, 3, 1, " -5"},
      {-12, 3, 1, "-12"},
      {1234, 3, 1, "***"},
      {-123, 3, 1, "***"},
      {7, 2, 2, "07"},     // [i1:02] of a clock value
      {123, 2, 2, "**"},
      {-5, 3, 2, "-05"},
      {-5, 2, 2, "**"},
      {2026, 4, 1, "2026"},  // a year fills its four columns
      {20260, 4, 1, "****"},
      {0, 3, 0, "   "},  // zero with no minimum digits is blank
      {0, 3, 1, "  0"},
      {3, 3, 3, "003"},  // milliseconds of an elapsed time
      {std::numeric_limits<std::int64_t>::min(), 20, 1, "-9223372036854775808"},
      {std::numeric_limits<std::int64_t>::min(), 19, 1, "*******************"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fmt_i(c.v, c.w, c.m), c.text) << c.v << " I" << c.w << "." << c.m;
  }
}

struct RealCase {
  double x;
  int w, d;
  const char* text;
};

TEST(FormatFixed, RoundsHalvesAwayOnTheExactValue) {
  const RealCase cases[] = {
      {1.5, 12, 6, "    1.500000"},
      {-1.5, 12, 6, "   -1.500000"},
      {0.0, 12, 6, "    0.000000"},
      {0.25, 4, 1, " 0.3"},     // exact half: away from zero
      {-0.25, 5, 1, " -0.3"},
      {0.125, 5, 2, " 0.13"},
      {2.675, 5, 2, " 2.67"},   // just below the half in binary
      {12.345, 6, 2, " 12.35"}, // just above the half in binary
      {0.0005, 6, 3, " 0.001"},
      {0.5, 3, 0, " 1."},
      {2.5, 3, 0, " 3."},
      {0.4, 3, 0, " 0."},
      {123.456, 6, 2, "123.46"},
      {9.996, 5, 2, "10.00"},   // carry into a new digit
      {1e-300, 8, 3, "   0.000"},
      {-0.001, 6, 2, "  0.00"}, // a value that rounds to zero has no sign
  };
  for (const RealCase& c : cases) {
    EXPECT_EQ(fmt_f(c.x, c.w, c.d), c.text) << c.x << " F" << c.w << "." << c.d;
  }
}

TEST(FormatFixed, LeadingZeroDroppedThenAsterisks) {
  const RealCase cases[] = {
      {0.5, 3, 2, ".50"},
      {-0.5, 4, 2, "-.50"},
      {-0.5, 3, 2, "***"},
      {1234.5, 6, 2, "******"},
      {999.96, 5, 1, "*****"},  // rounds to 1000.0, one column too many
      {1e300, 10, 2, "**********"},
      {1.0, 2, 2, "**"},
  };
  for (const RealCase& c : cases) {
    EXPECT_EQ(fmt_f(c.x, c.w, c.d), c.text) << c.x << " F" << c.w << "." << c.d;
  }
}

TEST(FormatFixed, NotANumberAndInfinities) {
  EXPECT_EQ(fmt_f(kNaN, 8, 2), "     NaN");
  EXPECT_EQ(fmt_f(kInf, 8, 2), "Infinity");
  EXPECT_EQ(fmt_f(-kInf, 8, 2), "    -Inf");
  EXPECT_EQ(fmt_f(-kInf, 9, 2), "-Infinity");
  EXPECT_EQ(fmt_f(kInf, 4, 1), " Inf");
  EXPECT_EQ(fmt_f(kInf, 2, 0), "**");
  EXPECT_EQ(fmt_g(kNaN, 11, 4), "        NaN");
}

TEST(FormatExponent, MantissaBelowOne) {
  struct Case {
    double x;
    int w, d, e, scale;
    const char* text;
  };
  const Case cases[] = {
      {1234.0, 10, 4, 0, 0, "0.1234E+04"},
      {-1234.0, 11, 4, 0, 0, "-0.1234E+04"},
      {-1234.0, 10, 4, 0, 0, "-.1234E+04"},  // the leading zero gives way
      {-1234.0, 9, 4, 0, 0, "*********"},
      {0.0, 10, 4, 0, 0, "0.0000E+00"},
      {-0.00012345, 11, 4, 0, 0, "-0.1234E-03"},  // binary value below the half
      {99995.0, 10, 4, 0, 0, "0.1000E+06"},        // exact half rounds up, carry
      {1.0e-100, 10, 4, 0, 0, "0.1000E-99"},
      {1.0e-101, 10, 4, 0, 0, "0.1000-100"},  // three exponent digits replace the E
      {1.0e100, 10, 4, 0, 0, "0.1000+101"},
      {1.5, 12, 4, 3, 0, " 0.1500E+001"},
      {1.0e10, 10, 3, 1, 0, "**********"},  // exponent 11 in one digit
      {1.5, 10, 3, 0, 1, " 1.500E+00"},    // scale 1: one digit before the point
      {-98765.0, 12, 3, 0, 1, "  -9.877E+04"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fmt_e(c.x, c.w, c.d, c.e, c.scale), c.text)
        << c.x << " E" << c.w << "." << c.d << " e" << c.e << " scale " << c.scale;
  }
}

TEST(FormatGeneral, FixedFormInsideTheRangeExponentOutside) {
  const RealCase cases[] = {
      // G11.4: fixed in 7 columns and 4 blanks, or exponent in 11.
      {0.0, 11, 4, "  0.000    "},
      {1.0, 11, 4, "  1.000    "},
      {0.1, 11, 4, " 0.1000    "},
      {0.09999, 11, 4, " 0.9999E-01"},
      {0.099994, 11, 4, " 0.9999E-01"},
      {0.099995, 11, 4, " 0.1000    "},  // rounds up to 0.1000: fixed form
      {0.09999999999999999, 11, 4, " 0.1000    "},
      {9999.4, 11, 4, "  9999.    "},
      {9999.5, 11, 4, " 0.1000E+05"},  // rounds up to 10^4: exponent form
      {1234.5, 11, 4, "  1235.    "},  // exact half, away from zero
      {12.345, 11, 4, "  12.35    "},
      {-12.345, 11, 4, " -12.35    "},
      {-0.5, 11, 4, "-0.5000    "},
      {-0.05, 11, 4, "-0.5000E-01"},
      {1.0e10, 11, 4, " 0.1000E+11"},
      {-1.0e10, 11, 4, "-0.1000E+11"},
      // Other widths of the message catalogue.
      {0.5, 10, 3, " 0.500    "},
      {-1.0e-5, 14, 8, "-.10000000E-04"},
      {0.05, 13, 6, " 0.500000E-01"},
      {123.0, 10, 3, "  123.    "},
      // The output-file form G23.14: zero with 13 decimals.
      {0.0, 23, 14, "    0.0000000000000    "},
      {99999999999999.0, 23, 14, "    99999999999999.    "},
      {1.0e14, 23, 14, "   0.10000000000000E+15"},
      {-2.5, 23, 14, "   -2.5000000000000    "},
      // Rounding that carries into a new leading digit, fixed or exponent.
      {9.999999999999996, 23, 14, "    10.000000000000    "},
      {0.999999999999996, 23, 14, "    1.0000000000000    "},
      {-0.999999999999996, 23, 14, "   -1.0000000000000    "},
      {-99999999999999.6, 23, 14, "  -0.10000000000000E+15"},
      // Just below and just above a half in the fifteenth digit (the
      // doubles are 0.0012345678901234499909... and 0.12345678901235500324...).
      {1.23456789012345e-3, 23, 14, "   0.12345678901234E-02"},
      {0.123456789012355, 23, 14, "   0.12345678901236    "},
      // Too narrow for the fixed part.
      {1.0, 5, 4, "*****"},
  };
  for (const RealCase& c : cases) {
    EXPECT_EQ(fmt_g(c.x, c.w, c.d), c.text) << c.x << " G" << c.w << "." << c.d;
  }
}

TEST(FormatGeneral, ExponentDigitsWidenTheBlanks) {
  EXPECT_EQ(fmt_g(1.5, 12, 4, 3), "  1.500     ");  // e + 2 = 5 blanks
  EXPECT_EQ(fmt_g(1.5e20, 12, 4, 3), " 0.1500E+021");
}

TEST(FormatText, CutOrRightAligned) {
  EXPECT_EQ(fmt_a("abc", 5), "  abc");
  EXPECT_EQ(fmt_a("abcdef", 4), "abcd");
  EXPECT_EQ(fmt_a("", 2), "  ");
}

TEST(FreeFormat, LeadingBlankAndTwelveColumnIntegers) {
  EXPECT_EQ(free_line("Required Dimension:", 10500), " Required Dimension:       10500");
  EXPECT_EQ(free_line(-3), "           -3");
  EXPECT_EQ(free_line("a", "b"), " ab");
  EXPECT_EQ(free_line(), " ");
  EXPECT_EQ(free_line(std::int64_t{1} << 40), std::string(10, ' ').append("1099511627776"));
  EXPECT_EQ(free_line(LTRUE, LFALSE, true), "  T F T");
  FixedText<6> name("ab");
  EXPECT_EQ(free_line(name, "|"), " ab    |");
}

TEST(FreeFormat, RealsInGeneralFormWithFifteenDigits) {
  struct Case {
    double x;
    const char* text;  // without the line's leading blank
  };
  const Case cases[] = {
      {1.5, "   1.50000000000000     "},
      {0.1, "  0.100000000000000     "},
      {-0.1, " -0.100000000000000     "},
      {0.0, "   0.00000000000000     "},
      {123456789012345.0, "   123456789012345.     "},
      {5e-5, "  5.000000000000000E-005"},  // scale 1: one digit before the point
      {-1.0e15, " -1.000000000000000E+015"},
      {1.0e-300, "  1.000000000000000E-300"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(free_line(c.x), std::string(" ") + c.text) << c.x;
  }
  EXPECT_EQ(free_line(std::complex<double>(1.5, -2.0)),
            " (  1.50000000000000     , -2.00000000000000     )");
}

TEST(FreeFormat, IndependentOfTheCLocale) {
  // A locale with a decimal comma, when the system has one: numbers keep
  // their point.
  const char* previous = std::setlocale(LC_ALL, nullptr);
  std::string saved = previous ? previous : "C";
  const char* names[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"};
  for (const char* n : names) {
    if (std::setlocale(LC_ALL, n) != nullptr) break;
  }
  EXPECT_EQ(fmt_f(1.5, 5, 2), " 1.50");
  EXPECT_EQ(fmt_g(1.0e10, 11, 4), " 0.1000E+11");
  EXPECT_EQ(free_line(0.25), "   0.250000000000000     ");
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
}  // namespace kalvo
