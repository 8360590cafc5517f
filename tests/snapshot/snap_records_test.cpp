// The record formats and number forms of snapshot files, against fields
// worked out by hand from their definitions.
// GCC 12 warns of an overlap that cannot happen when an optimised build
// inlines "text" + std::string (its bug 105651); these tests build their
// expected records that way throughout.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
#include <gtest/gtest.h>

#include <complex>
#include <sstream>
#include <string>
#include <vector>

#include "base/units.hpp"
#include "snapshot/snap_records.hpp"
#include "tests/common/console_capture.hpp"
#include "tests/snapshot/snap_test_util.hpp"

namespace kalvo::snap {
namespace {

using snaptest::Pad;

constexpr int kUnit = 77;

// The records a writer produces on a unit attached to a string.
template <class F>
std::vector<std::string> Records(F&& write) {
  std::ostringstream out;
  attach_output(kUnit, out);
  RecordWriter rec(kUnit);
  write(rec);
  EXPECT_TRUE(rec.ok());
  flush_unit(kUnit);
  close_unit(kUnit);
  return test::SplitLines(out.str());
}

struct FormCase {
  double x;
  std::string general;   // 24 columns, 16 digits, three-digit exponent
  std::string exponent;  // 24 columns
  std::string header;    // 24 columns, two-digit exponent
};

TEST(SnapRecords, NumberForms) {
  const FormCase cases[] = {
      {1.0, "  1.000000000000000     ", " 0.1000000000000000E+001", "   1.000000000000000    "},
      {-1234.5, " -1234.500000000000     ", "-0.1234500000000000E+004", "  -1234.500000000000    "},
      {0.1, " 0.1000000000000000     ", " 0.1000000000000000E+000", "  0.1000000000000000    "},
      {0.05, " 0.5000000000000000E-001", " 0.5000000000000000E-001", "  0.5000000000000000E-01"},
      {1e16, " 0.1000000000000000E+017", " 0.1000000000000000E+017", "  0.1000000000000000E+17"},
      {1234567890123456.0, "  1234567890123456.     ", " 0.1234567890123456E+016",
       "   1234567890123456.    "},
      {-2.5e-300, "-0.2500000000000000E-299", "-0.2500000000000000E-299", " -0.2500000000000000-299"},
      {0.0, "  0.000000000000000     ", " 0.0000000000000000E+000", "   0.000000000000000    "},
  };
  for (const FormCase& c : cases) {
    std::string g, e, h;
    put_general(g, c.x);
    put_exponent(e, c.x);
    put_header(h, c.x);
    EXPECT_EQ(g, c.general) << c.x;
    EXPECT_EQ(e, c.exponent) << c.x;
    EXPECT_EQ(h, c.header) << c.x;
  }
}

// Rows fill their records in order, as many per record as the format
// takes, each write starting a new record; an empty write is one blank
// record.
TEST(SnapRecords, RowsPerRecord) {
  const auto lines = Records([](RecordWriter& rec) {
    rec.reals(10, [](std::int64_t k) { return static_cast<double>(k); });
    rec.ints(16, [](std::int64_t k) { return static_cast<std::int32_t>(k == 16 ? -16 : k); });
    rec.logicals(81, [](std::int64_t k) { return Logical(k % 2 == 1); });
    rec.digits(300, [](std::int64_t k) { return k % 3 == 0 ? 1 : 0; });
    rec.wide_reals(21, [](std::int64_t) { return 1.0; });
    rec.reals(0, [](std::int64_t) { return 1.0; });
    rec.ints(1, [](std::int64_t) { return 7; });
  });
  ASSERT_EQ(lines.size(), 12u);
  std::string r1, r2;
  for (int k = 1; k <= 8; ++k) r1 += " " + Pad("  " + std::to_string(k) + ".000000000000000", 24);
  r2 = " " + Pad("  9.000000000000000", 24) + " " + Pad("  10.00000000000000", 24);
  EXPECT_EQ(lines[0], r1);
  EXPECT_EQ(lines[1], r2);
  std::string i1;
  for (int k = 1; k <= 15; ++k) i1 += " " + std::string(k < 10 ? 10 : 9, ' ') + std::to_string(k);
  EXPECT_EQ(lines[2], i1);
  EXPECT_EQ(lines[3], "         -16");
  std::string l1;
  for (int k = 1; k <= 80; ++k) l1 += k % 2 == 1 ? " T" : " F";
  EXPECT_EQ(lines[4], l1);
  EXPECT_EQ(lines[5], " T");
  std::string d1;
  for (int k = 1; k <= 255; ++k) d1 += k % 3 == 0 ? '1' : '0';
  std::string d2;
  for (int k = 256; k <= 300; ++k) d2 += k % 3 == 0 ? '1' : '0';
  EXPECT_EQ(lines[6], d1);
  EXPECT_EQ(lines[7], d2);
  std::string w1;
  for (int k = 1; k <= 20; ++k) w1 += "  0.1000000000000000E+001";
  EXPECT_EQ(lines[8], w1);
  EXPECT_EQ(lines[9], "  0.1000000000000000E+001");
  EXPECT_EQ(lines[10], "");
  EXPECT_EQ(lines[11], "           7");
}

// One value per record for complex values; names padded to 200 columns;
// free-form records and value-tag lines begin with one blank.
TEST(SnapRecords, LinesOfOneItem) {
  const auto lines = Records([](RecordWriter& rec) {
    rec.complexes(2, [](std::int64_t k) {
      return k == 1 ? std::complex<double>(1.0, -0.5) : std::complex<double>(0.0, 0.05);
    });
    rec.pairs(1, [](std::int64_t) { return std::complex<double>(1.0, -0.001); });
    rec.name("LINE1");
    rec.record("!STOL:", 12);
    rec.record("!*** Data for Line: ", 3);
    rec.tag(3, " / Busses");
    rec.tag(Logical(true), " / Use KLU?");
    rec.line("!*** SUBSYSTEM:   1");
    rec.blank();
  });
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], " (  1.000000000000000     ,-0.5000000000000000     )");
  EXPECT_EQ(lines[1], " (  0.000000000000000     , 0.5000000000000000E-001)");
  EXPECT_EQ(lines[2], " 0.1000000000000000E+001-0.1000000000000000E-002");
  EXPECT_EQ(lines[3], " LINE1" + std::string(195, ' '));
  EXPECT_EQ(lines[4], " !STOL: 12");
  EXPECT_EQ(lines[5], " !*** Data for Line:  3");
  EXPECT_EQ(lines[6], " 3 / Busses");
  EXPECT_EQ(lines[7], " T / Use KLU?");
  EXPECT_EQ(lines[8], "!*** SUBSYSTEM:   1");
  EXPECT_EQ(lines[9], "");
}

// A record that cannot be written is remembered.
TEST(SnapRecords, FailedWriteIsKept) {
  RecordWriter rec(kUnit);  // nothing open on the unit
  rec.blank();
  EXPECT_FALSE(rec.ok());
}

}  // namespace
}  // namespace kalvo::snap
