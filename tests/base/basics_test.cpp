// Fixed-length texts, logicals and the nearest-integer rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "base/fixed_text.hpp"
#include "base/logical.hpp"
#include "base/nint.hpp"

namespace kalvo {
namespace {

// FixedText cuts a longer text to its length and pads a shorter one with blanks. A null pointer
// gives an all-blank text.
TEST(FixedText, CutAndPadToLength) {
  FixedText<5> cut("abcdefg");
  EXPECT_EQ(cut.view(), "abcde");
  FixedText<5> pad("ab");
  EXPECT_EQ(pad.view(), "ab   ");
  EXPECT_EQ(pad.trimmed(), "ab");
  EXPECT_EQ(pad.len_trim(), 2u);
  FixedText<4> none(static_cast<const char*>(nullptr));
  EXPECT_TRUE(none.blank());
  EXPECT_EQ(none.view(), "    ");
  pad = "xyz";
  EXPECT_EQ(pad.str(), "xyz");
  pad.clear();
  EXPECT_TRUE(pad.blank());
}

// Trailing blanks are insignificant on either side, while leading blanks and any other character
// count, so "MAP" differs from "MAP:".
TEST(FixedText, BlankPaddedComparison) {
  FixedText<8> a("MAP:");
  EXPECT_TRUE(a == "MAP:");
  EXPECT_TRUE(a == "MAP:      ");        // longer text, blanks only beyond
  EXPECT_FALSE(a == " MAP:");            // leading blank counts
  EXPECT_FALSE(a == "MAP:X");
  EXPECT_TRUE(a == FixedText<8>("MAP:   "));
  EXPECT_FALSE(a == FixedText<8>("MAP"));
}

// NULs at the end are trimmed like blanks, even mixed with them: {'a', 'b', NUL, ' ', NUL, NUL}
// trims to length 2.
TEST(FixedText, TrailingNulsCountAsBlanks) {
  const char raw[6] = {'a', 'b', '\0', ' ', '\0', '\0'};
  EXPECT_EQ(len_trim(std::string_view(raw, 6)), 2u);
  EXPECT_EQ(trim_right(std::string_view(raw, 6)), "ab");
}

TEST(Logical, StoredAsMinusOneOrZeroTestedOnBitZero) {
  EXPECT_EQ(LTRUE.raw(), -1);
  EXPECT_EQ(LFALSE.raw(), 0);
  EXPECT_EQ(Logical(true).raw(), -1);
  EXPECT_EQ((!LTRUE).raw(), 0);
  EXPECT_EQ((!LFALSE).raw(), -1);
  struct Case {
    std::int32_t raw;
    bool value;
  };
  // The truth of a raw value is its lowest bit: 1, 3 and -1 are true, while 0, 2 and -2 are false.
  const Case cases[] = {{-1, true}, {0, false}, {1, true}, {2, false}, {-2, false}, {3, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<bool>(Logical::from_raw(c.raw)), c.value) << "raw " << c.raw;
  }
}

// Both nint and nint64 must give each listed result, halves going away from zero: 2.5 to 3 and
// -2.5 to -3.
TEST(Nint, HalvesAwayFromZeroLiterally) {
  struct Case {
    double x;
    std::int32_t n;
  };
  const Case cases[] = {
      {2.5, 3},
      {-2.5, -3},
      {0.5, 1},
      {-0.5, -1},
      {0.4, 0},
      {-0.4, 0},
      {1.5, 2},
      {2.4999999, 2},
      // 0.49999999999999994 + 0.5 rounds to 1.0 in double arithmetic, so
      // the literal rule gives 1 (a correctly rounded nearest would give 0).
      {0.49999999999999994, 1},
      {-0.49999999999999994, -1},
      {4.8, 5},  // 2.4e-4 / 5e-5 in the print-step rule
      {0.0, 0},
      {-0.0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nint(c.x), c.n) << "x = " << c.x;
    EXPECT_EQ(nint64(c.x), c.n) << "x = " << c.x;
  }
}

TEST(Nint, SixtyFourBitSumIsFormedInDouble) {
  // 2^52 + 1 plus 0.5 is a tie between 2^52 + 1 and 2^52 + 2 in double
  // arithmetic and goes to the even one.
  EXPECT_EQ(nint64(4503599627370497.0), 4503599627370498LL);
  EXPECT_EQ(nint64(-4503599627370497.0), -4503599627370498LL);
}

// Values beyond the 32-bit range, infinities included, clamp to its limits, and NaN gives 0.
// nint64 clamps the same way at the 64-bit limits.
TEST(Nint, OutOfRangeSaturatesAndNanGivesZero) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  EXPECT_EQ(nint(2147483646.6), kMax);
  EXPECT_EQ(nint(2147483647.4), kMax);
  EXPECT_EQ(nint(2147483647.5), kMax);
  EXPECT_EQ(nint(3.0e9), kMax);
  EXPECT_EQ(nint(-2147483648.4), kMin);
  EXPECT_EQ(nint(-3.0e9), kMin);
  EXPECT_EQ(nint(std::numeric_limits<double>::infinity()), kMax);
  EXPECT_EQ(nint(-std::numeric_limits<double>::infinity()), kMin);
  EXPECT_EQ(nint(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(nint64(1.0e19), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(nint64(-1.0e19), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(nint64(std::numeric_limits<double>::quiet_NaN()), 0);
}

}  // namespace
}  // namespace kalvo
