// The dimension report: its fixed layout, and a block written to a file and
// read back by the dimension reader as a snapshot's first section.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/units.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "input/case_head.hpp"
#include "input/dimensions.hpp"
#include "input_test_util.hpp"

namespace kalvo::test {
namespace {

// The unit each report is written on, then closed before the file is read back.
constexpr int kUnit = 60;

class DimensionReport : public InputFileTest {
 protected:
  // The report written to a file, as lines.
  std::vector<std::string> Report(const std::string& name = "report.txt") {
    // Replace mode lets a second report under the same name overwrite the first.
    EXPECT_EQ(open_unit(kUnit, name, OpenMode::Replace), OpenStatus::Ok);
    WRITEDIM(kUnit);
    EXPECT_EQ(close_unit(kUnit), IoStatus::Ok);
    return SplitLines(ReadFile(Folder() / name));
  }
};

// Right-aligns a count in eight columns. 12 becomes six blanks and "12", as WRITEDIM writes a
// count that fits.
std::string Field8(long long v) {
  std::string s = std::to_string(v);
  return std::string(8 - s.size(), ' ') + s;
}

TEST_P(DimensionReport, Layout) {
  ND(1) = 12;
  NDAVAIL(1) = 12;
  // Nine digits overflow the eight-column field, so the Used column holds eight asterisks
  // (lines[12], the MBRANCHES line). The negative available count still fits.
  ND(73) = 123456789;  // does not fit its field
  NDAVAIL(73) = -5;
  const std::vector<std::string> lines = Report();
  // One empty line, the heading, 6 group lines, 64 keyword lines and the closing "  " line: 73
  // lines.
  ASSERT_EQ(lines.size(), 1u + 1u + 6u + 64u + 1u);
  EXPECT_EQ(lines[0], "");
  const std::string& head = lines[1];
  EXPECT_EQ(head, " DIMENSIONS:                Used       Available");
  // substr(28, 4) covers zero-based 28 to 31, which is columns 29 to 32.
  EXPECT_EQ(head.substr(28, 4), "Used");       // ends in column 32
  EXPECT_EQ(head.substr(39, 9), "Available");  // ends in column 48
  EXPECT_EQ(lines[2], " ! ELECTRICAL SYSTEM DIMENSIONS");
  EXPECT_EQ(lines[3],
            " NODES" + std::string(17, ' ') + "=" + Field8(12) + std::string(8, ' ') + Field8(12));
  EXPECT_EQ(lines[12],
            " MBRANCHES" + std::string(13, ' ') + "=********" + std::string(8, ' ') + Field8(-5));
  EXPECT_EQ(lines.back(), "  ");

  // Groups and keywords in order.
  std::vector<std::string> order;
  // Skips the empty line, the heading and the closing line. " NODES" plus 17 blanks is 23
  // characters, so '=' sits at index 23, and 1 + 8 + 8 + 8 more characters make 48.
  for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.rfind(" !", 0) == 0) {
      order.push_back(l.substr(1));
    } else {
      ASSERT_EQ(l.size(), 48u) << l;
      EXPECT_EQ(l[23], '=') << l;
      order.push_back(l.substr(1, l.find(' ', 1) - 1));
    }
  }
  // clang-format off
  const std::vector<std::string> want = {
      "! ELECTRICAL SYSTEM DIMENSIONS", "NODES", "SUBSYS", "WINDINGS", "TRAFOS", "SUBSYSPAGE",
      "UMEC", "BRANCHES", "SPARSITY", "NMANA", "MBRANCHES",
      "! CONTROL/SIGNALS DIMENSIONS", "STOR", "VARS", "CONS", "OGBS", "CX", "CXMAP", "NNODES",
      "NPAGES", "STOL", "STOI", "STOF", "STOC", "STORL", "STORI", "STORF", "STORC", "TX", "TXRX",
      "RTCL", "RTCI", "RTCF", "RTCC", "STXFRL", "STXFRI", "STXFRF", "STXFRC",
      "! BERGERON AND MODAL FRE-DEP TLINE DIMENSIONS", "MAXMODES", "TLINES", "MAXPOLES",
      "TRAVWAVES", "TRANSFORMS", "TRANSPOLES", "ATTPOLES", "SURGEPOLES", "NUMMODES",
      "! PHASE DOMAIN FRE-DEP TLINE DIMENSIONS", "TLINES-PH", "NUMMODES-PH", "MAXMODES-PH",
      "TRAVWAVES-PH", "PROP-PH", "HSERC-PH", "YCSERC-PH", "XHK-PH", "MAXPOLES-PH",
      "! MFDTD TLINE DIMENSIONS", "TLINES-MFDTD", "NUMMODES-MFDTD", "MAXMODES-MFDTD",
      "MAXPOLES-MFDTD", "MAXINC-MFDTD", "TLINES-TOTAL",
      "! KNI TLINE DIMENSIONS", "KNI-SERVERS", "KNI-CLIENTS", "CSCS", "CSCR"};
  // clang-format on
  EXPECT_EQ(order, want);
}

// A case head that sets only NODES gives UMEC a used count of 5 and an available size of 10.
// lines[8] is the UMEC line.
TEST_P(DimensionReport, FreshCaseReportsUmecFiveOfTen) {
  Write("case.map", "DIMENSIONS:\n NODES = 2\nPARAMETERS:\n TIME_STEP = 5E-5\nENDCASE:\n");
  const Captured c = Capture([] { input::read_case_head("case.map"); });
  ASSERT_FALSE(c.stopped) << c.all();
  const std::vector<std::string> lines = Report();
  EXPECT_EQ(lines[8],
            " UMEC" + std::string(18, ' ') + "=" + Field8(5) + std::string(8, ' ') + Field8(10));
}

// Every written count comes back exactly; the SPARSITY line replaces what
// NODES gives; nothing is added in start mode "SNAP".
TEST_P(DimensionReport, WrittenAndReadBack) {
  // Each entry gets a count of its own, so a value that lands in the wrong entry shows up.
  // 12345678 and 99999999 are the widest counts that still fit eight columns.
  const auto count = [](int k) -> std::int32_t {
    if (k == 19) return 12345678;           // sizes nothing
    if (k == 73) return 99999999;           // sizes nothing
    if (k >= 53 && k <= 57) return k - 50;  // MFDTD arrays are products of four
    return k;
  };
  for (const auto& e : ND_KEYWORDS) ND(e.entry) = count(e.entry);
  for (int k = 1; k <= NDAVAIL_SIZE; ++k) NDAVAIL(k) = 1;
  Report("block.txt");
  // USE_MANA = YES goes with the nonzero NMANA count written above. The parameters give the
  // snapshot a section after the dimensions.
  Write("snap.snp", ReadFile(Folder() / "block.txt") +
                        "PARAMETERS:\n TIME_STEP = 5.0E-5\n USE_MANA = YES\nEND:\n");

  // Clears the counts the loop above set, so every checked value must come from the file.
  input::reset_case_input();
  input::RunSetup snap;
  // Start mode "SNAP" adds no storage margins, so each read-back count must equal the written one.
  snap.snap = true;
  std::string next;
  const Captured c = Capture([&] { next = input::read_case_head("snap.snp", snap); });
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_EQ(next, "END:");
  for (int k = 1; k <= ND_SIZE; ++k) {
    // Entries without a keyword, and entry 71, are not in the report and must stay 0.
    const bool written = !nd_keyword_of(k).empty() && k != 71;  // GSX is not written
    EXPECT_EQ(ND(k), written ? count(k) : 0) << "ND(" << k << ")";
  }
}

TEST_P(DimensionReport, AsterisksDoNotReadBack) {
  ND(1) = 123456789;
  Report("block.txt");
  Write("snap.snp", ReadFile(Folder() / "block.txt") + "PARAMETERS:\nEND:\n");
  input::reset_case_input();
  input::RunSetup snap;
  snap.snap = true;
  const Captured c = Capture([&] { input::read_case_head("snap.snp", snap); });
  // The asterisk field cannot be read as a count. The read error is reported first and RDDIM's
  // termination comes after it.
  EXPECT_TRUE(c.stopped);
  const int m = c.find(" Error while reading map file snap.snp");
  EXPECT_GE(m, 0) << c.all();
  EXPECT_GT(c.find("ERROR: Abnormal termination of KALVO by RDDIM"), m);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, DimensionReport, ::testing::Values(LineEnd::LF, LineEnd::CRLF),
                         LineEndName);

}  // namespace
}  // namespace kalvo::test
