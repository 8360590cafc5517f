// Free-format value lists: separators, "/", empty values, repeat counts,
// integers, reals, logicals, quoted texts, complex pairs, and reading over
// the lines of a unit with end of file told apart from a bad value.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "base/array.hpp"
#include "base/format.hpp"
#include "base/freeformat.hpp"
#include "base/units.hpp"

namespace kalvo {
namespace {

using Status = ReadStatus;

// Each case reads three integers, preset to -1, from one record; item is the 1-based number of the
// item at which the read stopped, and 0 when it finished. For example, "1 2" fills items 1 and 2,
// then the record runs out while item 3 waits, so the result is EndOfFile with item 3.
TEST(FreeRead, SeparatorsSlashEmptyValuesAndRepeats) {
  struct Case {
    const char* text;
    std::array<std::int32_t, 3> values;  // after the read; -1 is the preset
    Status status;
    int item;
  };
  // A repeat count with no value, as in "2* 8", skips that many items and leaves their presets.
  // Copies beyond the last item, as in "5*4", are dropped without error. A count of zero or a
  // missing count is refused at item 1.
  const Case cases[] = {
      {"1 2 3", {1, 2, 3}, Status::Ok, 0},
      {"1,2,3", {1, 2, 3}, Status::Ok, 0},
      {" 1 ,  2 ,3 ", {1, 2, 3}, Status::Ok, 0},
      {"1\t2\t3", {1, 2, 3}, Status::Ok, 0},
      {"1 2 3 4 5", {1, 2, 3}, Status::Ok, 0},  // the rest is not read
      // "/" ends the list; the items after it keep their values.
      {"1 2 / 9 9", {1, 2, -1}, Status::Ok, 0},
      {"1/", {1, -1, -1}, Status::Ok, 0},
      {"/", {-1, -1, -1}, Status::Ok, 0},
      {"1,2,/", {1, 2, -1}, Status::Ok, 0},
      // Empty values.
      {"1,,3", {1, -1, 3}, Status::Ok, 0},
      {",2,3", {-1, 2, 3}, Status::Ok, 0},
      {"  ,2,3", {-1, 2, 3}, Status::Ok, 0},
      {"1, ,3", {1, -1, 3}, Status::Ok, 0},
      {"1 , , 3", {1, -1, 3}, Status::Ok, 0},
      {",,", {-1, -1, -1}, Status::EndOfFile, 3},
      // Repeat counts.
      {"3*7", {7, 7, 7}, Status::Ok, 0},
      {"2*7 8", {7, 7, 8}, Status::Ok, 0},
      {"2*7,8", {7, 7, 8}, Status::Ok, 0},
      {"2* 8", {-1, -1, 8}, Status::Ok, 0},
      {"3*", {-1, -1, -1}, Status::Ok, 0},
      {"1 2*", {1, -1, -1}, Status::Ok, 0},
      {"5*4", {4, 4, 4}, Status::Ok, 0},
      {"2*5/", {5, 5, -1}, Status::Ok, 0},
      {"0*5", {-1, -1, -1}, Status::BadValue, 1},
      {"*5", {-1, -1, -1}, Status::BadValue, 1},
      // The record runs out: end of file, the values read so far stay.
      {"1 2", {1, 2, -1}, Status::EndOfFile, 3},
      {"1,2,", {1, 2, -1}, Status::EndOfFile, 3},
      {"", {-1, -1, -1}, Status::EndOfFile, 1},
      {"     ", {-1, -1, -1}, Status::EndOfFile, 1},
      // A bad value stops the read at its place.
      {"1 x 3", {1, -1, -1}, Status::BadValue, 2},
  };
  for (const Case& c : cases) {
    // The presets are reset for every case, so an item that is never written still shows -1 when
    // the three are compared.
    std::int32_t a = -1, b = -1, d = -1;
    const ReadResult r = read_values(c.text, a, b, d);
    EXPECT_EQ(r.status, c.status) << '"' << c.text << '"';
    EXPECT_EQ(r.item, c.item) << '"' << c.text << '"';
    EXPECT_EQ((std::array<std::int32_t, 3>{a, b, d}), c.values) << '"' << c.text << '"';
  }
}

TEST(FreeRead, Integers) {
  struct Case {
    const char* text;
    bool ok;
    std::int32_t value;
  };
  // The lower bound is spelled -2147483647 - 1 so that no literal exceeds the int range. One above
  // the 32-bit maximum, a fraction, an exponent or a trailing letter is refused.
  const Case cases[] = {
      {"42", true, 42},
      {"+42", true, 42},
      {"-0", true, 0},
      {"007", true, 7},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"99999999999999999999", false, 0},
      {"1.5", false, 0},  // a fraction is refused
      {"1.0", false, 0},
      {"1.", false, 0},
      {"1e3", false, 0},
      {"12a", false, 0},
      {"-", false, 0},
      {"T", false, 0},
      {"'7'", false, 0},
      {"(1,2)", false, 0},
  };
  for (const Case& c : cases) {
    std::int32_t v = -1;
    const ReadResult r = read_values(c.text, v);
    EXPECT_EQ(r.status, c.ok ? Status::Ok : Status::BadValue) << c.text;
    // A refused value does not touch its target, so v keeps its preset -1.
    EXPECT_EQ(v, c.ok ? c.value : -1) << c.text;
  }
}

TEST(FreeRead, Reals) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  // The exponent may follow E, D or Q, or only its sign. A value that underflows reads as zero,
  // but one that overflows is refused. "1.5,9" gives 1.5 because the list holds one item.
  const Case cases[] = {
      {"1.5", true, 1.5},
      {"-2", true, -2.0},
      {"+.5", true, 0.5},
      {"5.", true, 5.0},
      {"1.5E3", true, 1500.0},
      {"1.5e-3", true, 1.5e-3},
      {"5.0E-5", true, 5.0e-5},
      {"2.5D2", true, 250.0},
      {"2.5d+2", true, 250.0},
      {"1Q2", true, 100.0},
      {"0.1234-105", true, 0.1234e-105},  // exponent sign without a letter
      {"0.1234+05", true, 12340.0},
      {"1e-400", true, 0.0},  // below the smallest double: zero
      {"1.5,9", true, 1.5},
      {"1e400", false, 0},
      {"1.5.2", false, 0},
      {"abc", false, 0},
      {".", false, 0},
      {"1e", false, 0},
      {"1e+", false, 0},
      {"1.5x", false, 0},
      {"nan", false, 0},
      {"inf", false, 0},
      {"0x10", false, 0},
      {"'1.5'", false, 0},
  };
  for (const Case& c : cases) {
    double v = -1.0;
    const ReadResult r = read_values(c.text, v);
    EXPECT_EQ(r.status, c.ok ? Status::Ok : Status::BadValue) << c.text;
    // The comparison is exact: each accepted text must give the same double as the C++ literal
    // beside it.
    EXPECT_EQ(v, c.ok ? c.value : -1.0) << c.text;
  }
}

TEST(FreeRead, Logicals) {
  struct Case {
    const char* text;
    bool ok;
    std::int32_t raw;
  };
  // The first letter after an optional point decides the value, so "Fred" reads as false and ".T"
  // as true. A digit, a bare point, another letter or a quoted text is refused.
  const Case cases[] = {
      {"T", true, -1},      {"F", true, 0},      {".TRUE.", true, -1}, {".false.", true, 0},
      {"t", true, -1},      {"TRUE", true, -1},  {".T", true, -1},     {"Fred", true, 0},
      {"1", false, 5},      {".", false, 5},     {"X", false, 5},      {"'T'", false, 5},
  };
  for (const Case& c : cases) {
    // Raw 5 is neither the -1 nor the 0 that the cases expect for a read value, so an item left
    // untouched by a failed read stays visible.
    Logical l = Logical::from_raw(5);
    const ReadResult r = read_values(c.text, l);
    EXPECT_EQ(r.status, c.ok ? Status::Ok : Status::BadValue) << c.text;
    EXPECT_EQ(l.raw(), c.raw) << c.text;
  }
}

TEST(FreeRead, Texts) {
  struct Case {
    const char* text;
    Status status;
    const char* value;  // all 6 characters of the item
  };
  // Quotes may enclose separators and a doubled quote; unquoted text stops at a comma or slash.
  // The item is cut or blank-padded to its 6 characters. An unclosed quote gives EndOfFile, and
  // text right after a closing quote is refused. In both cases the preset stays.
  const Case cases[] = {
      {"abc", Status::Ok, "abc   "},
      {"'a b'", Status::Ok, "a b   "},
      {"\"a,b/c\"", Status::Ok, "a,b/c "},
      {"'it''s'", Status::Ok, "it's  "},
      {"\"say \"\"hi\"\"\"", Status::Ok, "say \"h"},  // cut to 6
      {"'x\"y'", Status::Ok, "x\"y   "},               // the other quote is plain
      {"abcdefgh", Status::Ok, "abcdef"},
      {"ab,cd", Status::Ok, "ab    "},
      {"ab/cd", Status::Ok, "ab    "},
      {"''", Status::Ok, "      "},
      {"(1,2)", Status::Ok, "(1    "},  // unquoted: up to the comma
      {"'abc", Status::EndOfFile, "======"},  // the record ends inside the quotes
      {"'ab'c", Status::BadValue, "======"},
  };
  for (const Case& c : cases) {
    FixedText<6> t("======");
    const ReadResult r = read_values(c.text, t);
    EXPECT_EQ(r.status, c.status) << c.text;
    EXPECT_EQ(t.view(), c.value) << c.text;
  }
  // A std::string target takes the quoted text whole, inner blanks kept. The unquoted x after it
  // is a second value the one-item list never reads.
  std::string s = "old";
  ASSERT_TRUE(read_values("'  padded  ' x", s).ok());
  EXPECT_EQ(s, "  padded  ");
  char buf[4];
  // The raw buffer is filled to all four bytes with blanks, so the check builds the string by
  // length, not by a terminator.
  ASSERT_TRUE(read_list("ab", {ListItem::text(buf, sizeof buf)}).ok());
  EXPECT_EQ(std::string(buf, 4), "ab  ");
}

TEST(FreeRead, ComplexPairs) {
  using C = std::complex<double>;
  struct Case {
    const char* text;
    Status status;
    C value;
  };
  // A pair needs parentheses, a comma and two reals, and it must end at a separator. An unclosed
  // pair gives EndOfFile; every failure leaves (9,9) in place.
  const Case cases[] = {
      {"(1.5, -2)", Status::Ok, C(1.5, -2.0)},
      {"(1.5,-2)", Status::Ok, C(1.5, -2.0)},
      {"( 1 , 2 ) 9", Status::Ok, C(1.0, 2.0)},
      {"(1E2,2D-1)/", Status::Ok, C(100.0, 0.2)},
      {"(1 2)", Status::BadValue, C(9, 9)},
      {"(,2)", Status::BadValue, C(9, 9)},
      {"(a,1)", Status::BadValue, C(9, 9)},
      {"(1,2)x", Status::BadValue, C(9, 9)},
      {"1.5", Status::BadValue, C(9, 9)},
      {"(1,2", Status::EndOfFile, C(9, 9)},
  };
  for (const Case& c : cases) {
    C z(9, 9);
    const ReadResult r = read_values(c.text, z);
    EXPECT_EQ(r.status, c.status) << c.text;
    EXPECT_EQ(z, c.value) << c.text;
  }
  C z1, z2;
  // A repeat count copies the whole pair into each of the two items.
  ASSERT_TRUE(read_values("2*(0.5,-1)", z1, z2).ok());
  EXPECT_EQ(z1, C(0.5, -1.0));
  EXPECT_EQ(z2, C(0.5, -1.0));
}

TEST(FreeRead, MixedListAndArrays) {
  std::int32_t n = 0;
  double x = 0;
  Logical l;
  FixedText<8> name;
  std::complex<double> z;
  // The slash ends the list, so the words after it are ignored like a comment.
  ASSERT_TRUE(read_values("10, 2.5 T 'Main' (1,2) / comment", n, x, l, name, z).ok());
  EXPECT_EQ(n, 10);
  EXPECT_EQ(x, 2.5);
  EXPECT_TRUE(l);
  EXPECT_EQ(name, "Main");
  EXPECT_EQ(z, std::complex<double>(1.0, 2.0));

  // Arrays stand for their elements in storage order; a repeat runs on
  // from one item into the next.
  Array<double, 1> v;
  v.allocate(4);
  std::int32_t count = -1;
  // Each array element counts as one item: v's four elements are items 1 to 4 and count is item 5.
  // So 4*8.5 fills v(4) and then offers 8.5 to the integer, which refuses it.
  const ReadResult spill = read_values("1 2*3 4*8.5", v, count);
  EXPECT_EQ(spill.status, Status::BadValue);  // the fifth copy lands in the integer
  EXPECT_EQ(spill.item, 5);
  EXPECT_EQ(v(1), 1.0);
  EXPECT_EQ(v(4), 8.5);
  // The zero fill makes it visible that the element after the slash keeps its earlier value.
  v.fill(0.0);
  ASSERT_TRUE(read_values("3 1 2*3 /", count, v).ok());
  EXPECT_EQ(count, 3);
  EXPECT_EQ((std::array<double, 4>{v(1), v(2), v(3), v(4)}), (std::array<double, 4>{1, 3, 3, 0}));

  Array<std::int32_t, 2> m;
  m.allocate(2, 2);
  // Values go in column order: 1 to (1,1), 2 to (2,1), 3 to (1,2), 4 to (2,2).
  ASSERT_TRUE(read_values("1 2 3 4", m).ok());
  EXPECT_EQ(m(2, 1), 2);  // first index fastest
  EXPECT_EQ(m(1, 2), 3);

  std::array<FixedText<3>, 2> words;
  // Each span element takes one value, cut or padded to 3 characters: "cdef" becomes "cde".
  ASSERT_TRUE(read_values("ab cdef", std::span<FixedText<3>>(words)).ok());
  EXPECT_EQ(words[0].view(), "ab ");
  EXPECT_EQ(words[1].view(), "cde");

  // The element count of a failing value counts array elements one by one.
  std::array<std::int32_t, 3> three{};
  // The three span elements are items 1 to 3, so 4.5 meets the integer count as item 4 and is
  // refused.
  const ReadResult r = read_values("1 2 3 4.5", std::span<std::int32_t>(three), count);
  EXPECT_EQ(r.status, Status::BadValue);
  EXPECT_EQ(r.item, 4);
}

TEST(FreeRead, ValueTextOfAFixedDataLine) {
  // The text after "=" of a 72-column data line.
  FixedText<72> line("NODES = 3");
  // The text after the "=" is " 3" followed by the blanks that pad the line to 72 columns.
  const std::string_view value = line.view().substr(line.view().find('=') + 1);
  std::int32_t n = 0;
  ASSERT_TRUE(read_values(value, n).ok());
  EXPECT_EQ(n, 3);
  FixedText<72> empty("NODES =");
  // Only blanks remain after "NODES =", the first 7 characters, so the read finds no value and n
  // keeps 3.
  EXPECT_EQ(read_values(empty.view().substr(7), n).status, Status::EndOfFile);
  EXPECT_EQ(n, 3);
}

TEST(FreeRead, FieldsWrittenByTheFormatterReadBack) {
  // Output files and snapshots are read back by the same rules; fields with
  // 14 or 15 significant digits come back to within their last digit.
  const double values[] = {1.5, -2.5e-7, 1.0e-101, 123456.789, -9.87654321e120, 0.0};
  for (double x : values) {
    // The three forms are 14 digits in G23.14, 4 digits in E12.4, and a free-format line holding x
    // twice. For instance, 1.0e-101 in E12.4 comes out as 0.1000-100, which the reader takes as an
    // exponent sign without a letter.
    const std::string fields[] = {fmt_g(x, 23, 14), fmt_e(x, 12, 4), free_line(x, x)};
    for (const std::string& f : fields) {
      double y = 1.0, y2 = 1.0;
      const ReadResult r = f == fields[2] ? read_values(f, y, y2) : read_values(f, y);
      ASSERT_TRUE(r.ok()) << f;
      // E12.4 keeps only 4 significant digits, hence the wider relative tolerance. For x = 0 both
      // bounds are zero and the read must be exact.
      const double tol = f == fields[1] ? 5e-4 : 1e-13;
      EXPECT_LE(std::abs(y - x), tol * std::abs(x)) << f;
    }
  }
  std::complex<double> z;
  // Both parts are decimals of one digit, so their 15-digit texts read back to exactly the same
  // doubles.
  ASSERT_TRUE(read_values(free_line(std::complex<double>(0.25, -4e-300)), z).ok());
  EXPECT_EQ(z, std::complex<double>(0.25, -4e-300));
}

class FreeReadUnit : public ::testing::Test {
 protected:
  static constexpr int kUnit = 70;
  void feed(const std::string& text) {
    in_.str(text);
    // Setting new text with str() does not reset the end-of-file or fail state left by the
    // previous case; clear() does.
    in_.clear();
    attach_input(kUnit, in_, "data");
  }
  std::string next_line() {
    std::string line;
    EXPECT_EQ(read_line(kUnit, line), IoStatus::Ok);
    return line;
  }
  // TearDown runs before in_ is destroyed, so the units are closed while the stream they read
  // still exists.
  void TearDown() override { close_all_units(); }
  std::istringstream in_;
};

TEST_F(FreeReadUnit, ValuesGoOnOverLinesAndTheRestOfTheLastLineIsSkipped) {
  struct Case {
    const char* text;
    std::array<std::int32_t, 3> values;
    Status status;
    const char* next;  // the line read after the list, "" for none
  };
  // After the list is filled, the rest of its last line is skipped, which also holds after a slash
  // or a bad value. A line end next to a comma counts as a single separator.
  const Case cases[] = {
      {"1 2\n3 4\nnext\n", {1, 2, 3}, Status::Ok, "next"},
      {"\n\n  1\n2 3\nnext\n", {1, 2, 3}, Status::Ok, "next"},  // blank lines passed over
      {"1 2 3 4\nnext\n", {1, 2, 3}, Status::Ok, "next"},
      {"1 / comment\n2 3\n", {1, -1, -1}, Status::Ok, "2 3"},
      {"1\r\n2\r\n3\r\nnext\r\n", {1, 2, 3}, Status::Ok, "next"},
      {"1,\n,3 4\nnext\n", {1, -1, 3}, Status::Ok, "next"},  // comma, line end, comma: empty
      {"1\n,2,3\nnext\n", {1, 2, 3}, Status::Ok, "next"},   // line end and comma: one separator
      {"1 2\n", {1, 2, -1}, Status::EndOfFile, ""},
      {"", {-1, -1, -1}, Status::EndOfFile, ""},
      {"1\nx 3\nnext\n", {1, -1, -1}, Status::BadValue, "next"},
      {"2*\n5\nnext\n", {-1, -1, 5}, Status::Ok, "next"},
  };
  for (const Case& c : cases) {
    feed(c.text);
    std::int32_t a = -1, b = -1, d = -1;
    const ReadResult r = read_values_unit(kUnit, a, b, d);
    EXPECT_EQ(r.status, c.status) << c.text;
    EXPECT_EQ((std::array<std::int32_t, 3>{a, b, d}), c.values) << c.text;
    // Cases that end at EndOfFile have no following line to check.
    if (c.next[0] != '\0') {
      EXPECT_EQ(next_line(), c.next) << c.text;
    }
  }
}

TEST_F(FreeReadUnit, QuotesAndComplexPairsOverALineEnd) {
  // The quoted text runs on over the line end with nothing added for the break. The next read
  // starts after that line, skipping 'x', and takes the pair split after its comma.
  feed("'ab\ncd' 'x'\n(1,\n 2)\n");
  FixedText<6> t;
  std::complex<double> z;
  ASSERT_TRUE(read_values_unit(kUnit, t).ok());
  EXPECT_EQ(t, "abcd");
  ASSERT_TRUE(read_values_unit(kUnit, z).ok());
  EXPECT_EQ(z, std::complex<double>(1.0, 2.0));
}

TEST_F(FreeReadUnit, EmptyListSkipsOneLine) {
  feed("header\n5\n");
  // An empty list consumes exactly one line; a third call finds none left.
  ASSERT_TRUE(read_values_unit(kUnit).ok());
  std::int32_t n = 0;
  ASSERT_TRUE(read_values_unit(kUnit, n).ok());
  EXPECT_EQ(n, 5);
  EXPECT_EQ(read_values_unit(kUnit).status, Status::EndOfFile);
}

TEST_F(FreeReadUnit, ConsoleAnswersAndUnitFailures) {
  std::istringstream answers("\n  1 /\n");
  // Console input is taken from answers: the blank first line is passed over, then "  1 /" gives
  // 1.
  ConsoleRedirect redirect(&answers, nullptr);
  std::int32_t mode = 0;
  ASSERT_TRUE(read_values_unit(kConsoleInputUnit, mode).ok());
  EXPECT_EQ(mode, 1);
  // The end of the console input keeps the preset.
  mode = 7;
  EXPECT_EQ(read_values_unit(kConsoleInputUnit, mode).status, Status::EndOfFile);
  EXPECT_EQ(mode, 7);

  // Unit 99 is not open, so the read fails before any value, at item 1.
  const ReadResult closed = read_values_unit(99, mode);
  EXPECT_EQ(closed.status, Status::ReadError);
  EXPECT_EQ(closed.item, 1);
  // This is checked only where the open succeeds; a read from that file is expected to fail.
  if (open_unit(kUnit, "/proc/self/mem", OpenMode::Read) == OpenStatus::Ok) {
    EXPECT_EQ(read_values_unit(kUnit, mode).status, Status::ReadError);
  }
  EXPECT_STREQ(read_status_text(Status::BadValue), "bad value");
}

}  // namespace
}  // namespace kalvo
