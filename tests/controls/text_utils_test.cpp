// Text and number utilities.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "controls/text_utils.hpp"

namespace kalvo {
namespace {

// The text helpers return fields of 72 characters, blank-padded on the right, so each expected
// value is padded the same way before it is compared.
std::string Pad72(const std::string& s) {
  std::string t = s;
  t.resize(72, ' ');
  return t;
}

// Only trailing blanks are dropped: a tab or a NUL before them still counts, and so do leading
// blanks, so " X" gives 2.
TEST(TextUtils, TrimmedLength) {
  EXPECT_EQ(TRIMLEN("      "), 0);
  EXPECT_EQ(TRIMLEN(""), 0);
  EXPECT_EQ(TRIMLEN("AB "), 2);
  EXPECT_EQ(TRIMLEN("AB\t"), 3);
  EXPECT_EQ(TRIMLEN(std::string_view("A\0  ", 4)), 2);
  EXPECT_EQ(TRIMLEN(" X"), 2);
}

TEST(TextUtils, NonBlankAndBlank) {
  EXPECT_FALSE(NONBLANK72(std::string(72, ' ')));
  EXPECT_EQ(BLANK72().view(), std::string(72, ' '));
  for (std::size_t k : {0u, 35u, 71u}) {
    std::string t(72, ' ');
    t[k] = '.';
    EXPECT_TRUE(NONBLANK72(t)) << k;
  }
  // NONBLANK72 looks at the first 72 characters only, so a mark at index 75 of an 80-character
  // text is not seen.
  std::string beyond(80, ' ');
  beyond[75] = 'x';
  EXPECT_FALSE(NONBLANK72(beyond));
}

TEST(TextUtils, IntegersAsText) {
  EXPECT_EQ(INT2TXT(0).view(), Pad72("0"));
  EXPECT_EQ(INT2TXT(-12).view(), Pad72("-12"));
  EXPECT_EQ(INT2TXT(2147483647).view(), Pad72("2147483647"));
  EXPECT_EQ(INT2TXT(INT32_MIN).view(), Pad72("-2147483648"));
  EXPECT_EQ(INT2TXTZ(3, 7).view(), Pad72("007"));
  EXPECT_EQ(INT2TXTZ(2, 123).view(), Pad72("123"));
  // INT2TXTZ pads with zeros on the left up to the width and never cuts a longer number. The zeros
  // go before a minus sign, and a width of 80 is held to the 72-character field.
  EXPECT_EQ(INT2TXTZ(4, -5).view(), Pad72("00-5"));
  EXPECT_EQ(INT2TXTZ(0, 5).view(), Pad72("5"));
  EXPECT_EQ(INT2TXTZ(80, 1).view(), std::string(71, '0') + "1");
}

TEST(TextUtils, RoundToSignificantDigits) {
  EXPECT_DOUBLE_EQ(ROUND_SIG(123.456789), 123.45679);    // k = 2: eight digits
  EXPECT_DOUBLE_EQ(ROUND_SIG(500.123456), 500.1235);     // k = 3: seven digits
  EXPECT_DOUBLE_EQ(ROUND_SIG(-500.123456), -500.1235);
  EXPECT_DOUBLE_EQ(ROUND_SIG(0.00123456789), 0.0012345679);
  EXPECT_EQ(ROUND_SIG(-2.5e-31), -2.5e-31);
  EXPECT_EQ(ROUND_SIG(0.0), 0.0);
  // Negative zero comes back as positive zero, and infinity passes through unchanged.
  EXPECT_FALSE(std::signbit(ROUND_SIG(-0.0)));
  EXPECT_TRUE(std::isinf(ROUND_SIG(HUGE_VAL)));
}

// Only the first real edit descriptor is used, after any positioning items such as T20 or 1X. The
// number is written left-justified, G picks the fixed or exponent form by magnitude, and a value
// too wide fills its field with asterisks.
TEST(TextUtils, RealsUnderAFormat) {
  EXPECT_EQ(REAL2TXT(3.14159, "(F10.4)").view(), Pad72("3.1416"));
  EXPECT_EQ(REAL2TXT(-3.14159, "(F10.4)").view(), Pad72("-3.1416"));
  EXPECT_EQ(REAL2TXT(31415.9, "(E12.4)").view(), Pad72("0.3142E+05"));
  EXPECT_EQ(REAL2TXT(0.0031, "(E12.3E3)").view(), Pad72("0.310E-002"));
  EXPECT_EQ(REAL2TXT(31415.9, "(D12.4)").view(), Pad72("0.3142D+05"));
  EXPECT_EQ(REAL2TXT(2.5, "(G12.4)").view(), Pad72("2.500"));
  EXPECT_EQ(REAL2TXT(2.5e7, "(G12.4)").view(), Pad72("0.2500E+08"));
  EXPECT_EQ(REAL2TXT(2.5, "(T20,F6.2)").view(), Pad72("2.50"));
  EXPECT_EQ(REAL2TXT(2.5, "(1X, F6.2, F6.2)").view(), Pad72("2.50"));
  EXPECT_EQ(REAL2TXT(12345.0, "(F4.1)").view(), Pad72("****"));
}

// A format without its parentheses gives a blank field and a warning on standard output. An
// unknown descriptor or an unclosed parenthesis also gives a blank field.
TEST(TextUtils, UnreadableFormatGivesBlanks) {
  ::testing::internal::CaptureStdout();
  const auto t = REAL2TXT(1.0, "F10.4");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(t.view(), std::string(72, ' '));
  EXPECT_NE(out.find("***WARN*** REAL2TXT: cannot read the format text F10.4"), std::string::npos);
  EXPECT_EQ(REAL2TXT(1.0, "(Q5)").view(), std::string(72, ' '));
  EXPECT_EQ(REAL2TXT(1.0, "(F10").view(), std::string(72, ' '));
}

}  // namespace
}  // namespace kalvo
