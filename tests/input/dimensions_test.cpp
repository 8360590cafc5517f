// The "DIMENSIONS:" reader: keywords into ND with the storage margins, the
// allocated sizes NDAVAIL, warnings and stops, later runs held to the first
// run's storage, the dimension check, and the scan of the whole case for its
// line sections.
#include "input/dimensions.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "include/s4.hpp"
#include "input/case_head.hpp"
#include "input/data_lines.hpp"
#include "input_test_util.hpp"
#include "storage/storage.hpp"

namespace kalvo::test {
namespace {

const std::string kParams =
    "PARAMETERS:\n"
    "TIME_STEP = 50E-6\n"
    "PRINT_STEP = 250E-6\n"
    "FINISH_TIME = 0.1\n";

std::string MapText(const std::string& dims, const std::string& rest = "ENDCASE:\n") {
  return "DIMENSIONS:\n" + dims + kParams + rest;
}

class Dimensions : public InputFileTest {
 protected:
  // Writes case.map and reads its head; the console lines and a stop are
  // captured.
  Captured ReadCase(const std::string& dims, input::RunSetup setup = {},
                    const std::string& rest = "ENDCASE:\n") {
    Write("case.map", MapText(dims, rest));
    return Capture([&] { input::read_case_head("case.map", setup); });
  }
};

// Every keyword of the table goes to its entry; margins in start mode
// "DATA" only; sizes from the counts.
TEST_P(Dimensions, EveryKeywordFillsItsEntry) {
  // Each entry k gets the count k, except the MFDTD entries (their arrays
  // are products of four of them): k - 50.
  const auto count = [](int k) { return k >= 53 && k <= 57 ? k - 50 : k; };
  std::string dims;
  for (const auto& k : ND_KEYWORDS)
    if (k.entry != nd::SPARSITY)
      dims.append(" ")
          .append(k.keyword)
          .append(" = ")
          .append(std::to_string(count(k.entry)))
          .append("\n");
  dims += " SPARSITY = 19\n";  // after NODES: replaces the value NODES gives

  // Margins of a start from the case files, worked out by hand.
  std::vector<std::pair<int, int>> margin = {
      {10, 10000}, {27, 1000}, {28, 1000}, {29, 1000}, {30, 1000}, {61, 1000}, {62, 1000},
      {63, 1000},  {64, 1000}, {51, 100},  {52, 100},  {59, 100},  {60, 100}};
  for (bool snap : {false, true}) {
    SCOPED_TRACE(snap ? "SNAP" : "DATA");
    input::reset_case_input();
    input::RunSetup setup;
    setup.snap = snap;
    // Ideal elements are counted ("NMANA"), so the extension must be on.
    const Captured c = ReadCase(dims, setup, "USE_MANA = YES\nENDCASE:\n");
    ASSERT_FALSE(c.stopped) << c.all();
    for (int k = 1; k <= ND_SIZE; ++k) {
      std::int32_t want = nd_keyword_of(k).empty() ? 0 : count(k);
      if (!snap)
        for (auto [e, m] : margin)
          if (e == k) want += m;
      EXPECT_EQ(ND(k), want) << "ND(" << k << ")";
    }
    EXPECT_EQ(NDAVAIL(1), 1);    // the count itself
    EXPECT_EQ(NDAVAIL(9), 10);   // UMEC: at least 10
    EXPECT_EQ(NDAVAIL(13), 20);  // OGBS 13: the next multiple of ten above
    EXPECT_EQ(NDAVAIL(10), snap ? 10 : 10010);
    EXPECT_EQ(NDAVAIL(73), 73);
    EXPECT_EQ(NDAVAIL(50), 0);  // meters: not sized here
    EXPECT_EQ(NSUBSYS, 2);
    EXPECT_EQ(NOGBS, 13);
    EXPECT_FALSE(c.has("WARNING")) << c.all();
  }
}

struct Expect {
  int k;
  std::int32_t nd;
  std::int32_t avail;  // -1: not checked
};
struct DimRow {
  const char* dims;
  bool snap;
  std::vector<Expect> expect;
};

TEST_P(Dimensions, ExamplesOfCountsAndSizes) {
  const std::vector<DimRow> rows = {
      {"NODES = 3\n", false, {{1, 3, 3}, {19, 4, 4}}},
      {"NODES = 0\n", false, {{1, 0, 1}, {19, 1, 1}}},
      {"NODES = 1\n", false, {{19, 1, 1}}},
      {"NODES = 3\nSPARSITY = 10\n", false, {{19, 10, 10}}},
      {"SPARSITY = 10\nNODES = 3\n", false, {{19, 4, 4}}},
      {"STOR = 5000\n", false, {{10, 15000, 15000}}},
      {"STOR = 5000\n", true, {{10, 5000, 5000}}},
      {"STXFRC = 0\n", false, {{60, 100, 100}}},
      {"\n", false, {{9, 5, 10}, {10, 0, 1}}},
      {"STOR = 0\nSTORL = 0\n", false, {{10, 10000, 10000}, {27, 1000, 1000}}},
      {"UMEC = 3\n", false, {{9, 3, 10}}},
      {"UMEC = 12\n", false, {{9, 12, 12}}},
      {"NODES = 2\nNODES = 7\n", false, {{1, 7, 7}}},
      {"OGBS = 0\n", false, {{13, 0, 10}}},
      {"OGBS = 9\n", false, {{13, 9, 10}}},
      {"OGBS = 10\n", false, {{13, 10, 20}}},
      {"OGBS = 19\n", false, {{13, 19, 20}}},
      {"OGBS = 20\n", false, {{13, 20, 30}}},
      {"OGBS = 25\n", false, {{13, 25, 30}}},
      {"BRANCHES = 0\n", false, {{15, 0, 1}}},
      {"HARM_N = 4\n", false, {{1, 0, 1}}},
      {"NODES=3 / no blanks around the sign\n", false, {{1, 3, 3}}},
      {"  'NODES' = 6 7 further words\n", false, {{1, 6, 6}}},
      {"! a comment\nNODES = 5\n\nc another\n", false, {{1, 5, 5}}},
      // A keyword line with "C" in column 1 is a comment line, as everywhere.
      {"CX = 6\n CXMAP = 7\n", false, {{16, 0, 1}, {17, 7, 7}}},
  };
  for (const DimRow& row : rows) {
    SCOPED_TRACE(row.dims);
    input::reset_case_input();
    input::RunSetup setup;
    setup.snap = row.snap;
    const Captured c = ReadCase(row.dims, setup);
    ASSERT_FALSE(c.stopped) << c.all();
    EXPECT_FALSE(c.has("WARNING")) << c.all();
    for (const Expect& e : row.expect) {
      EXPECT_EQ(ND(e.k), e.nd) << "ND(" << e.k << ")";
      if (e.avail >= 0) {
        EXPECT_EQ(NDAVAIL(e.k), e.avail) << "NDAVAIL(" << e.k << ")";
      }
    }
  }
}

// The first run hands the counts to storage allocation: every array sized
// from NDAVAIL, and the node-count list with one entry per subsystem.
TEST_P(Dimensions, FirstRunAllocatesFromTheCounts) {
  const Captured c = ReadCase(
      " SUBSYS = 3\n STOR = 5\n WINDINGS = 3\n TRAFOS = 1\n MAXMODES = 4\n"
      " MAXMODES-PH = 6\n KNI-SERVERS = 2\n");
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_EQ(STOR.size(), 10005u);
  EXPECT_EQ(SUBSYSDIM.size(), 3u);
  EXPECT_EQ(CHATTER_LEVEL.size(), 3u);
  EXPECT_EQ(TFWORK.size(), 6u);     // 2 x WINDINGS
  EXPECT_EQ(TLIWORK1.size(), 6u);   // the larger of MAXMODES and MAXMODES-PH
  EXPECT_EQ(KNISBUF.extent(1), 6);  // per shared line end
  EXPECT_EQ(KNISBUF.extent(2), 2);

  // Memory too short for the arrays: the report and a stop.
  input::reset_case_input();
  storage::set_memory_limit(1000);
  const Captured oom = ReadCase(" NODES = 2\n");
  EXPECT_TRUE(oom.stopped);
  const int m = oom.find(" Problems in dynamic allocation from data file");
  EXPECT_GE(m, 0) << oom.all();
  EXPECT_GT(oom.find("ERROR: Abnormal termination of KALVO by RDDIM"), m) << oom.all();
  storage::set_memory_limit(0);
}

// The counts the start-up commands set before the first run (the front
// end's values, the meters) are no counts of the section: they stay.
TEST_P(Dimensions, StartUpCountsStay) {
  ND(18) = 3;
  ND(50) = 2;
  ND(65) = 1;
  ND(68) = 4;
  ND(7) = 9;
  ASSERT_FALSE(ReadCase(" NODES = 2\n").stopped);
  EXPECT_EQ(ND(18), 3);
  EXPECT_EQ(NDAVAIL(18), 3);
  EXPECT_EQ(ND(50), 2);
  EXPECT_EQ(ND(65), 1);
  EXPECT_EQ(ND(68), 4);
  EXPECT_EQ(ND(7), 0);
  input::RunSetup second;
  second.run = 2;
  second.runs = 2;
  ASSERT_FALSE(ReadCase(" NODES = 2\n", second).stopped);
  EXPECT_EQ(ND(18), 3);
  EXPECT_EQ(ND(50), 2);
}

TEST_P(Dimensions, UnknownKeywordIsAWarning) {
  const Captured c = ReadCase("nodes = 3\nSUBSYS = 2\n");
  ASSERT_FALSE(c.stopped) << c.all();
  const int w = c.find("Unknown Dimension in map/snap file");
  ASSERT_GE(w, 0) << c.all();
  ASSERT_GE(c.lines.size(), static_cast<std::size_t>(w) + 4);
  EXPECT_EQ(c.lines[static_cast<std::size_t>(w) + 1], " WARNING: Unknown dimension: nodes");
  EXPECT_EQ(c.lines[static_cast<std::size_t>(w) + 2], " or in-line data in map file: case.map");
  EXPECT_EQ(c.lines[static_cast<std::size_t>(w) + 3], " Continuing reading map file");
  EXPECT_EQ(ND(1), 0);
  EXPECT_EQ(ND(2), 2);  // reading went on
}

TEST_P(Dimensions, TransformersWithoutTwoWindingsAreAWarning) {
  for (const char* dims : {"TRAFOS = 2\nWINDINGS = 1\n", "TRAFOS = 1\n"}) {
    SCOPED_TRACE(dims);
    input::reset_case_input();
    const Captured c = ReadCase(dims);
    ASSERT_FALSE(c.stopped) << c.all();
    const int first = c.find("Detected inconsistency between the number of transformers");
    ASSERT_GE(first, 0) << c.all();
    EXPECT_EQ(c.find(" and the maximum number of windings per transformer. "), first + 1);
    EXPECT_EQ(c.find("The likely cause is an incorrect usage of the script directives"), first + 2);
    EXPECT_EQ(c.find(" #TRANSFORMERS and #WINDINGS in custom models."), first + 3);
  }
  input::reset_case_input();
  EXPECT_FALSE(ReadCase("TRAFOS = 2\nWINDINGS = 2\n").has("Detected inconsistency"));
}

TEST_P(Dimensions, FaultsOfTheSectionStopTheRun) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"NODES = -2\n", " Negative dimesion           -2 for NODES"},
      {"FOO = -1\n", " Negative dimesion           -1 for FOO"},  // before the lookup
      {"FOO\n", " Empty dimension for FOO"},
      {"NODES =\n", " Empty dimension for NODES"},
      {"NODES = / no count\n", " Empty dimension for NODES"},
      {"NODES = 1.5\n", " Error while reading map file case.map"},
      {"NODES = 99999999999\n", " Error while reading map file case.map"},
  };
  for (const auto& [dims, message] : rows) {
    SCOPED_TRACE(dims);
    input::reset_case_input();
    const Captured c = ReadCase(dims);
    EXPECT_TRUE(c.stopped);
    const int m = c.find(message);
    EXPECT_GE(m, 0) << c.all();
    EXPECT_GT(c.find("ERROR: Abnormal termination of KALVO by RDDIM"), m) << c.all();
  }

  input::reset_case_input();
  Write("case.map", kParams + "DIMENSIONS:\nNODES = 3\nENDCASE:\n");
  const Captured first = Capture([] { input::read_case_head("case.map"); });
  EXPECT_TRUE(first.stopped);
  EXPECT_TRUE(first.has(" First section in map/snap file must be DIMENSIONS:")) << first.all();

  // The scan needs the case's last line.
  input::reset_case_input();
  const Captured no_end = ReadCase("NODES = 3\n", {}, "");
  EXPECT_TRUE(no_end.stopped);
  EXPECT_TRUE(no_end.has("End_Of_File while reading data file case.map")) << no_end.all();

  input::reset_case_input();
  Write("case.map", "DIMENSIONS:\nNODES = 3\nPARAMETERS:\nTIME_STEP = 0.0\nENDCASE:\n");
  const Captured step = Capture([] { input::read_case_head("case.map"); });
  EXPECT_TRUE(step.stopped);
  const int m = step.find(" ERROR: Undefined, Zero or Negative time-step");
  EXPECT_GE(m, 0) << step.all();
  EXPECT_GT(step.find("ERROR: Abnormal termination of KALVO by RDDIM"), m) << step.all();
}

// The dimension check on its own: every excess in the check's order, then
// one stop.
TEST(DimensionCheck, ReportsEveryExcessInOrder) {
  input::reset_case_input();
  for (int k = 1; k <= NDAVAIL_SIZE; ++k) NDAVAIL(k) = ND(k) = 7;
  ND(10) = 11;
  NDAVAIL(10) = 10;
  ND(1) = 5;
  NDAVAIL(1) = 4;
  ND(60) = 123456;
  NDAVAIL(60) = 100;
  ND(38) = 2;
  NDAVAIL(38) = 1;
  ND(19) = 1000;
  NDAVAIL(19) = 1;  // not tested here
  ND(9) = 50;
  NDAVAIL(9) = 10;  // nor this
  const Captured c = Capture([] { NDCHECK(); });
  EXPECT_TRUE(c.stopped);
  const std::vector<std::string> want = {
      " ERROR: Insufficient # of nodes (ND1):",
      " Required:    5;   Available:    4",
      " ERROR: Insufficient STOR array size (ND10):",
      " Required:   11;   Available:   10",
      " ERROR: Insufficient wireless",
      "        transmitters and receivers (ND38):",
      " Required:    2;   Available:    1",
      " ERROR: Insufficient STXFRC array size (ND60):",
      " Required:*****;   Available:  100",
      " ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^",
      " NDCHECK: Report this problem. ",
  };
  ASSERT_GE(c.lines.size(), want.size()) << c.all();
  EXPECT_EQ(std::vector<std::string>(c.lines.begin(), c.lines.begin() + 11), want);
  EXPECT_TRUE(c.has("ERROR: Abnormal termination of KALVO by NDCHECK")) << c.all();

  // Equal counts pass without a word.
  for (int k = 1; k <= NDAVAIL_SIZE; ++k) NDAVAIL(k) = ND(k);
  const Captured ok = Capture([] { NDCHECK(); });
  EXPECT_FALSE(ok.stopped);
  EXPECT_TRUE(ok.lines.empty()) << ok.all();
  input::reset_case_input();
}

// A later run is held to the storage of the first.
TEST_P(Dimensions, LaterRunsKeepTheFirstRunsStorage) {
  ASSERT_FALSE(ReadCase("NODES = 4\nBRANCHES = 5\nTLINES = 3\nMAXMODES = 2\n CX = 6\n").stopped);
  EXPECT_EQ(NDAVAIL(15), 5);
  input::RunSetup second;
  second.run = 2;
  second.runs = 2;
  const Captured same = ReadCase("NODES = 2\nBRANCHES = 5\n", second);
  ASSERT_FALSE(same.stopped) << same.all();
  EXPECT_EQ(ND(1), 2);
  EXPECT_EQ(ND(6), 3);  // line counts of the first run stand
  EXPECT_EQ(ND(5), 2);
  EXPECT_EQ(ND(16), 0);  // other counts start again from the section
  EXPECT_EQ(NDAVAIL(1), 4);
  EXPECT_EQ(NDAVAIL(16), 6);

  const Captured more = ReadCase("NODES = 4\nBRANCHES = 6\n", second);
  EXPECT_TRUE(more.stopped);
  const int m = more.find(" ERROR: Insufficient # of branches (ND15):");
  ASSERT_GE(m, 0) << more.all();
  EXPECT_EQ(more.lines[static_cast<std::size_t>(m) + 1], " Required:    6;   Available:    5");
  EXPECT_GT(more.find("ERROR: Abnormal termination of KALVO by NDCHECK"), m);
  EXPECT_EQ(NDAVAIL(15), 5);
}

// Scan of a whole case: every key line the full read meets, with the map
// file's time step for the line sections, then back to "PARAMETERS:".
TEST_P(Dimensions, CaseScanSeesEveryLineSection) {
  CopyFixture("scan");
  static std::vector<std::string> seen;
  seen.clear();
  input::scan_observer = [](std::string_view key, double value) {
    std::string s(key);
    if (key == "SCTLINE" || key == "TIME_STEP") s.append("@").append(std::to_string(value));
    seen.push_back(s);
  };
  std::string next;
  const Captured c = Capture([&] { next = input::read_case_head("case.map"); });
  input::scan_observer = nullptr;
  ASSERT_FALSE(c.stopped) << c.all();
  const std::string dt = std::string("@").append(std::to_string(5.0E-5));
  const std::vector<std::string> want = {
      "PARAMETERS:",  "TIME_STEP" + dt, "GLOBAL_TLINES:", "SCTLINE" + dt, "MAP:",
      "VOLTAGES:",    "TLINES:",        "SCTLINE" + dt,   "INCLUDE:",     "TLINES:",
      "SCTLINE" + dt, "MAP:",           "BRANCHES:",      "TLINES:",      "SCTLINE" + dt,
      "ENDFILE:",     "ENDCASE:"};
  EXPECT_EQ(seen, want);
  // The map file was read again from its start: the parameters follow.
  EXPECT_EQ(next, "GLOBAL_TLINES:");
  EXPECT_DOUBLE_EQ(DELT, 5.0E-5);
  EXPECT_DOUBLE_EQ(PRINT, 2.5E-4);  // the scan's time step divided the early PRINT_STEP
  EXPECT_EQ(CURUNIT, 49);
  EXPECT_EQ(ND(6), 4);  // the four entries, whatever "DIMENSIONS:" said
}

TEST_P(Dimensions, LineSectionsWithoutTimeStepAreScannedWithTheDefault) {
  static double scanned = 0.0;
  input::scan_observer = [](std::string_view key, double value) {
    if (key == "SCTLINE") scanned = value;
  };
  Write("case.map",
        "DIMENSIONS:\nNODES = 2\nPARAMETERS:\nFINISH_TIME = 0.1\nTLINES:\n0 0 1 1 50.0 50.0 1.0 0.0 0.0 /\n"
        "ENDCASE:\n");
  const Captured c = Capture([] { input::read_case_head("case.map"); });
  input::scan_observer = nullptr;
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_DOUBLE_EQ(scanned, 5.0E-5);
  // The parameter reader still finds no time step of its own.
  EXPECT_TRUE(c.has("WARNING: Using default time step of 50 usec.")) << c.all();
  EXPECT_DOUBLE_EQ(DELT, 5.0E-5);
}

// Later runs scan the case again only when the line-constants files vary,
// and then re-size the line arrays.
TEST_P(Dimensions, LaterRunScanAndLineStorage) {
  // A frequency-dependent line of one mode whose surge impedance has p
  // poles (one line of them).
  const auto lines = [](int p) {
    return "TLINES:\nFRE-DEP 1 0 1 1\n1 1 1.0\n0 " + std::to_string(p) + " 0.0\npoles\n0 0 0.0\n0 0 0.0\n";
  };
  ASSERT_FALSE(ReadCase("NODES = 2\nMAXPOLES = 4\n", {}, lines(4) + "ENDCASE:\n").stopped);
  EXPECT_EQ(NDAVAIL(8), 4);

  static int scans = 0;
  scans = 0;
  input::scan_observer = [](std::string_view key, double) {
    if (key == "SCTLINE") ++scans;
  };
  input::RunSetup second;
  second.run = 2;
  second.runs = 3;
  NKNI_SRV = 5;  // a count the line-counter reset clears
  const Captured fixed = ReadCase("NODES = 2\nMAXPOLES = 6\n", second, lines(4) + "ENDCASE:\n");
  EXPECT_EQ(scans, 0);
  EXPECT_EQ(NKNI_SRV, 5);
  EXPECT_TRUE(fixed.stopped);
  EXPECT_TRUE(fixed.has(" ERROR: Insufficient # of tline poles (ND8):")) << fixed.all();

  second.lcvary = true;
  // The scan takes the pole count from the line; an empty second section
  // is scanned as well.
  const Captured varying = ReadCase("NODES = 2\nMAXPOLES = 6\n", second,
                                    lines(6) + "BRANCHES:\n1 2\nTLINES:\nENDCASE:\n");
  input::scan_observer = nullptr;
  ASSERT_FALSE(varying.stopped) << varying.all();
  EXPECT_EQ(scans, 2);
  EXPECT_EQ(NKNI_SRV, 0);
  EXPECT_EQ(NDAVAIL(8), 6);  // line arrays re-sized
  EXPECT_EQ(NDAVAIL(1), 2);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, Dimensions, ::testing::Values(LineEnd::LF, LineEnd::CRLF),
                         LineEndName);

}  // namespace
}  // namespace kalvo::test
