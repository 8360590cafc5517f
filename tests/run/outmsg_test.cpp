// Catalogue messages compared line by line with their documented layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fnames.hpp"
#include "nd.hpp"
#include "run/message_catalogue.hpp"
#include "run/messages.hpp"
#include "run_test_util.hpp"

namespace kalvo {
namespace {

using test::Banner;
using test::Capture;
using test::Concat;
using Lines = std::vector<std::string>;

// Adds nothing to test::RunTest, so every test below runs with that fixture's setup and teardown.
class OutmsgTest : public test::RunTest {};

// Cuts s to at most n characters, then pads with blanks to exactly n. For example,
// Pad("case_one.map", 34) is the 12-character name plus 22 blanks. A 37-character text cut to 34
// loses its last three characters, which is why "XYZ" is absent from message 234's expected line.
std::string Pad(const std::string& s, std::size_t n) {
  std::string t = s.substr(0, n);
  t.resize(n, ' ');
  return t;
}

// These fragments are shared by the cases below and joined with Concat. Every terminating case
// ends with kTerminating followed by kOutmsgBanner.
const Lines kReadingError = {"", " **** ERROR IN READING OF DATA FILE!  ****"};
const Lines kContinuing = {"", " **** EXECUTION CONTINUING ****", ""};
const Lines kTerminating = {"", " **** EXECUTION TERMINATING  ****", ""};
// The banner is built from the routine's name blank-padded to 12 characters.
const Lines kOutmsgBanner = Banner("OUTMSG      ");

// The offending-line block always shows exactly 72 columns of text, cut or padded by Pad, and then
// two blank lines. An empty text therefore still gives a line of 72 blanks, as the case for
// message 470 expects.
Lines OffendingBlock(const std::string& text) {
  return {"", " **** THE OFFENDING LINE IN THE DATA FILE IS: ****", Pad(text, 72), "", ""};
}

// The dimension table with ND1..ND30 allocated as set by SetSizes below.
Lines DimensionTable() {
  // Each numbered row is 62 columns wide. The values are those that SetSizes gives to NDAVAIL, so
  // this table is only correct after SetSizes has run.
  return {"",
          " **** KALVO IS CURRENTLY DIMENSIONED AS FOLLOWS: ****",
          "",
          " VARIABLE   CURRENT         DIMENSIONED                     ",
          "   NAME      VALUE           QUANTITY                       ",
          std::string(62, ' '),
          "    ND1      100    # of Nodes Per Subsystem                ",
          "    ND2        2    # of Subsystems                         ",
          "    ND3        3    # of Windings Per Transformer           ",
          "    ND4        1    # of Transformers                       ",
          "    ND5        6    # of Phases or Modes Per T-line         ",
          "    ND6        1    # of T-lines and Cables                 ",
          "    ND8       20    # of Pole/Zeroes for tline Curve Fit    ",
          "",
          "    ND10   10500    # of Stor Locations (STOR)              ",
          "    ND13      20    # of OGB Output Channels                ",
          "    ND27    1000    # of Logical Stor Locations (STORL)     ",
          "    ND28    1001    # of Integer Stor Locations (STORI)     ",
          "    ND29    1002    # of Real    Stor Locations (STORF)     ",
          "    ND30  123456    # of Complex Stor Locations (STORC)     ",
          "",
          " IF ANY OF THESE DIMENSIONS HAVE BEEN EXCEEDED, THEN",
          " YOU MAY HAVE SOME CUSTOM MODELS WITH IMPROPER ORVEN SCRIPT",
          " DIRECTIVES."};
}

// Only the entries of NDAVAIL listed here are given values. The table's ND1 row expects 100, which
// is NDAVAIL(1), even though ND(1) is set to 9999.
void SetSizes() {
  NDAVAIL(1) = 100;
  NDAVAIL(2) = 2;
  NDAVAIL(3) = 3;
  NDAVAIL(4) = 1;
  NDAVAIL(5) = 6;
  NDAVAIL(6) = 1;
  NDAVAIL(8) = 20;
  NDAVAIL(10) = 10500;
  NDAVAIL(13) = 20;
  NDAVAIL(27) = 1000;
  NDAVAIL(28) = 1001;
  NDAVAIL(29) = 1002;
  NDAVAIL(30) = 123456;
  ND(1) = 9999;  // declared counts are not what the table shows
}

// One call of OUTMSG. The fields from msgno to text are passed unchanged. The expected field holds
// every captured line in order. The terminates field says whether the call must stop the engine
// instead of returning.
struct Case {
  const char* what;
  int msgno, i1, i2, i3;
  double r1, r2;
  std::string text;
  Lines expected;
  bool terminates;
};

std::vector<Case> Cases() {
  return {
      {"progress 219", 219, 45, 0, 0, 0, 0, "", {" => This run is  45% complete."}, false},
      {"time 233 with leading zeros", 233, 7, 5, 9, 0, 0, "",
       {" The Current Time is  07:05:09", "", ""}, false},
      {"date 232 fills four columns", 232, 2026, 3, 7, 0, 0, "",
       {"", " KALVO AC & DC Simulation run on 2026-03-07"}, false},
      {"date 232 with a five-digit year", 232, 12345, 11, 30, 0, 0, "",
       {"", " KALVO AC & DC Simulation run on ****-11-30"}, false},
      {"elapsed 241 rounds 2.5 ms up", 241, 1, 2, 3, 2.5, 0, "",
       {"       Elapsed Time: 01:02:03.003", "", ""}, false},
      {"elapsed 241 rounds 999.4 ms down", 241, 0, 0, 0, 999.4, 0, "",
       {"       Elapsed Time: 00:00:00.999", "", ""}, false},
      {"switchings 203", 203, 1, 17, 0, 0, 0, "",
       {"", "Number of Matrix Switchings in SS#   1 is: " + std::string(6, ' ') + "17"}, false},
      {"input file 234 shows 34 characters", 234, 0, 0, 0, 0, 0,
       "case_one.map                      XYZ",
       {"", "         Input file: " + Pad("case_one.map", 34)}, false},
      {"207 builds MAXIMUM from the text", 207, 3, 0, 0, 2.5, 0, "MAXimise",
       {"      THE MAXIMUM OGB # SO FAR =  2.5000000    .",
        "      THIS WAS GENERATED DURING RUN #    3", "", ""},
       false},
      {"207 builds MINIMUM from the text", 207, 12, 0, 0, 12.5, 0, "MIN",
       {"      THE MINIMUM OGB # SO FAR =  12.500000    .",
        "      THIS WAS GENERATED DURING RUN #   12", "", ""},
       false},
      {"242 reals in general notation", 242, 0, 0, 0, 60.0, 12346.0, "",
       {"", " **** SIN WAVE SIGNAL OF FREQ =   60.00     & AMPLITUDE  0.1235E+05 ****"}, false},
      {"218 fixed real and 53 characters of text", 218, 0, 0, 0, 0.0125, 0, "ABC",
       {"   0.012500ABC" + std::string(50, ' ')}, false},
      {"220 zero and a whole hundred", 220, 0, 0, 0, 0.0, 100.0, "",
       {"", std::string(10, ' ') + "  0.00    " + std::string(39, ' ') + "  100.    "}, false},
      {"263 narrow fixed fields", 263, 0, 0, 0, 230.0, 0.0314, "",
       {" FWAV22 MEASURING 230.00KV BUS DETECTS0.031 PU UNBALANCE"}, false},
      {"221 continuing warning", 221, 2500, 0, 0, 0, 0, "",
       Concat({{"", " **** WARNING!  ---    2500 OUTPUT POINTS WILL BE GENERATED! ****",
                "                MORE THAN 2000 POINTS IS CONSIDERED EXCESSIVE !"},
               kContinuing}),
       false},
      {"40 reading error and continuing only", 40, 0, 0, 0, 0, 0, "", Concat({kReadingError, kContinuing}),
       false},
      {"110 continuing only", 110, 0, 0, 0, 0, 0, "", kContinuing, false},
      {"101 plain", 101, 0, 0, 0, 0, 0, "", {"", " **** NON-VALID RESPONSE ****"}, false},
      {"412 integer of a real and single blanks", 412, 4, 5, 6, 2.5, 0, "",
       Concat({{"", " **** WARNING ****",
                " CHECK MAC100 SYNC MACHINE DATA FOR SUBSYSTEM   3 CONNECTED TO BUSSES:   4   5   6 ",
                " PARAMETER X1 MUST BE LESS THEN XD,XD1, AND XD11 !"},
               kTerminating, kOutmsgBanner}),
       true},
      {"402 the fourth failed attempt", 402, 4, 4, 4, 0, 0, "",
       Concat({{"", " **** SORRY, MAXIMUM OF FOUR ATTEMPTS ALLOWED ****", ""}, kTerminating,
               kOutmsgBanner}),
       true},
      {"401 the same as 402", 401, 0, 0, 0, 0, 0, "",
       Concat({{"", " **** SORRY, MAXIMUM OF FOUR ATTEMPTS ALLOWED ****", ""}, kTerminating,
               kOutmsgBanner}),
       true},
      {"20 reading error, terminating, no offending line", 20, 0, 0, 0, 0, 0,
       "out_file.out12345678",
       Concat({kReadingError, {"", " **** PROBLEM WRITING TO OUTPUT FILE : out_file.out123 ! ****"},
               kTerminating, kOutmsgBanner}),
       true},
      {"1 with the offending line", 1, 0, 0, 0, 0, 0, "C comment",
       Concat({kReadingError, {"", " **** MAXIMUM OF 200 SEQUENTIAL COMMENT LINES ARE ALLOWED :( ****"},
               OffendingBlock("C comment"), kTerminating, kOutmsgBanner}),
       true},
      {"35 offending line only", 35, 0, 0, 0, 0, 0, "1 2 3 /",
       Concat({kReadingError, OffendingBlock("1 2 3 /"), kTerminating, kOutmsgBanner}), true},
      {"7 dimensioning exceeded", 7, 300, 2, 0, 0, 0, "7 8 /",
       Concat({kReadingError,
               {"", " **** YOU HAVE OVER  300 NODES IN SUBSYSTEM   2! ****"},
               {"", " **** DIMENSIONING EXCEEDED! ****", "", ""},
               DimensionTable(), OffendingBlock("7 8 /"), kTerminating, kOutmsgBanner}),
       true},
      {"404 dimension table, no offending line", 404, 12000, 10000, 0, 0, 0, "LINE",
       Concat({{"",
                " **** YOU HAVE USED 12000 LOCATIONS IN YOUR STOR ARRAY, BUT ONLY 10000 ARE "
                "DIMENSIONED! ****"},
               DimensionTable(), kTerminating, kOutmsgBanner}),
       true},
      {"464 dimension report only", 464, 0, 0, 0, 0, 0, "LAST LINE",
       Concat({{"", " **** DIMENSIONING EXCEEDED! ****", "", ""}, DimensionTable(),
               OffendingBlock("LAST LINE"), kTerminating, kOutmsgBanner}),
       true},
      {"470 shares the row of 464", 470, 0, 0, 0, 0, 0, "",
       Concat({{"", " **** DIMENSIONING EXCEEDED! ****", "", ""}, DimensionTable(),
               OffendingBlock(""), kTerminating, kOutmsgBanner}),
       true},
  };
}

TEST_F(OutmsgTest, GoldenLayouts) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    // Engine state, table sizes and the record of release calls are reset for each case. This
    // keeps one case's output or release calls from leaking into the next.
    RESET_ENGINE_STATE();
    SetSizes();
    test::ReleaseCalls().clear();
    auto got = Capture([&] { OUTMSG(c.msgno, c.i1, c.i2, c.i3, c.r1, c.r2, c.text); });
    EXPECT_EQ(got.stopped, c.terminates);
    if (c.terminates) {
      // A terminating message stops with status 2000. In these cases it also makes exactly three
      // release calls, in the order shown.
      EXPECT_EQ(got.status, 2000);
      // Unconnected: the terminating message releases all storage.
      EXPECT_EQ(test::ReleaseCalls(),
                (std::vector<std::string>{"FREESTORAGE", "FREEMETERS", "FREEMATRICES"}));
    }
    // The line count is asserted first, so the loop below never indexes past the end of got.lines.
    ASSERT_EQ(got.lines.size(), c.expected.size());
    for (std::size_t k = 0; k < c.expected.size(); ++k)
      EXPECT_EQ(got.lines[k], c.expected[k]) << "line " << k + 1;
  }
}

// Every row must start after the previous row's last number and must not end before it starts.
// Together these keep the ranges rising and disjoint. A row with no layout still counts toward the
// total but has no placeholders to check.
TEST_F(OutmsgTest, TemplatesOfTheWholeCatalogueAreWellFormed) {
  int previous_last = 0;
  int count = 0;
  for (const CatalogueRow& r : catalogue_rows()) {
    EXPECT_GT(r.first, previous_last) << "rows in rising order, no overlap";
    EXPECT_LE(r.first, r.last);
    previous_last = r.last;
    ++count;
    if (r.layout == nullptr) continue;
    const std::string t = r.layout;
    std::size_t p = 0;
    // Each brace-enclosed field is taken from p up to the next closing brace. The field must be
    // one of the known forms: DIMS, text, or a prefix such as i1:, r1n: or r1:F. Moving p past the
    // closing brace makes the next search start after this field.
    while ((p = t.find('{', p)) != std::string::npos) {
      const std::size_t q = t.find('}', p);
      ASSERT_NE(q, std::string::npos) << r.first;
      const std::string f = t.substr(p + 1, q - p - 1);
      const bool known = f == "DIMS" || f == "text" || f.rfind("text:", 0) == 0 ||
                         f.rfind("i1:", 0) == 0 || f.rfind("i2:", 0) == 0 ||
                         f.rfind("i3:", 0) == 0 || f.rfind("r1n:", 0) == 0 ||
                         f.rfind("r1:F", 0) == 0 || f.rfind("r1:G", 0) == 0 ||
                         f.rfind("r2:F", 0) == 0 || f.rfind("r2:G", 0) == 0;
      EXPECT_TRUE(known) << r.first << ": " << f;
      p = q + 1;
    }
  }
  // The catalogue has 200 rows. Lookup works by range: 50 falls in no row and gives null, while
  // 211 falls inside the row that starts at 208.
  EXPECT_EQ(count, 200);
  EXPECT_EQ(find_catalogue_row(50), nullptr);
  EXPECT_EQ(find_catalogue_row(211)->first, 208);
}

// Every number in every row is called with extreme arguments, meant to overflow each field's
// width. The call must stop exactly when the row ends in Terminate, Offending or Dimensions, and
// it must always print at least one line.
TEST_F(OutmsgTest, EveryReturningMessagePrintsWithoutFault) {
  for (const CatalogueRow& r : catalogue_rows()) {
    for (int n = r.first; n <= r.last; ++n) {
      auto got = Capture([&] { OUTMSG(n, -12345678, 7, 1234567, -1.5e300, 1e-300, "TEXT"); });
      const bool ends = r.ending == CatalogueEnding::Terminate ||
                        r.ending == CatalogueEnding::Offending ||
                        r.ending == CatalogueEnding::Dimensions;
      EXPECT_EQ(got.stopped, ends) << n;
      EXPECT_FALSE(got.lines.empty()) << n;
    }
  }
}

TEST_F(OutmsgTest, NumberOutsideTheCatalogueIsReportedAndReturns) {
  // Message 500 is in no row. It prints a single line and returns instead of stopping.
  auto got = Capture([] { OUTMSG(500, 0, 0, 0, 0, 0, ""); });
  EXPECT_FALSE(got.stopped);
  ASSERT_EQ(got.lines.size(), 1u);
  EXPECT_EQ(got.lines[0], " **** MESSAGE NUMBER 500 IS NOT IN THE MESSAGE CATALOGUE ****");
}

// LASTDATALINE gives LASTLINE padded to 72 columns, the same width as the offending-line block.
TEST_F(OutmsgTest, LastDataLineIsACopyOfTheLastLine) {
  LASTLINE = "1.0 2.0 /";
  EXPECT_EQ(LASTDATALINE().view(), Pad("1.0 2.0 /", 72));
}

}  // namespace
}  // namespace kalvo
