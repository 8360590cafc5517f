// Sections of the case files read through READDATA: storage presets and
// control values, output-channel lists, branch type codes, ideal and tiny
// branches with their reports, unknown sections, included files, stray data
// lines and initial-voltage warnings; the model data blocks in braces.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "case_read_util.hpp"
#include "include/branches.hpp"
#include "include/fnames.hpp"
#include "include/kvostor.hpp"
#include "include/radiolinks.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "input/case_input.hpp"
#include "input/data_lines.hpp"
#include "input/model_data.hpp"

namespace kalvo {
namespace {

using test::Close;

// The dimension lines are indented: a line with "C" in its first column is
// a comment ("CX = 1" there would be one).
std::string Head(const std::string& dims) {
  return "DIMENSIONS:\n" + dims +
         "PARAMETERS:\n"
         "TIME_STEP = 5.0E-5\nPRINT_STEP = 1.0E-3\nFINISH_TIME = 0.01\n";
}

class CaseSections : public ::testing::Test {
 protected:
  void SetUp() override { input::reset_case_input(); }
  void TearDown() override { input::reset_case_input(); }
  void Write(const std::string& name, const std::string& text) { test::WriteFile(folder_.path() / name, text); }
  test::ScratchFolder folder_;
};

TEST_F(CaseSections, StoragePresetsAndControlValues) {
  Write("case.map", Head(" STOL = 3\n STOI = 2\n STOF = 4\n STOC = 1\n CX = 2\n CXMAP = 5\n") +
                        "STOL:\n"
                        "3 T / the last entry\n"
                        "! a comment between data lines\n"
                        "1 .FALSE.\n"
                        "STOF:\n"  // empty: the next key follows at once
                        "STOI:\n"
                        "2 -7\n"
                        "STOF:\n"
                        "4 2.5E3\n"
                        "STOC:\n"
                        "1 (1.5, -2.0)\n"
                        "CX:\n"
                        "2 0.75 / a slider\n"
                        "CXMAP:\n"
                        "3 4 1\n"  // the list goes on on the next line
                        "2\n"
                        "CXMAP:\n"  // appended within the same call
                        "2 9 8\n"
                        "STOF:\n"
                        "1 0.5\n"
                        "CXMAP:\n"  // a new call fills from the start again
                        "1 6\n"
                        "ENDCASE:\n");
  const test::Captured c = test::ReadCase("case.map");
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_TRUE(c.lines.empty()) << c.all();
  EXPECT_TRUE(STOL(3));
  EXPECT_FALSE(STOL(1));
  EXPECT_FALSE(STOL(2));
  EXPECT_EQ(STOI(1), 0);
  EXPECT_EQ(STOI(2), -7);
  EXPECT_EQ(STOF(1), 0.5);
  EXPECT_EQ(STOF(4), 2500.0);
  EXPECT_EQ(STOC(1), Complex(1.5, -2.0));
  EXPECT_EQ(CX(1), 0.0);
  EXPECT_EQ(CX(2), 0.75);
  const std::vector<std::int32_t> want = {6, 1, 2, 9, 8};
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(CXMAP(i), want[static_cast<std::size_t>(i - 1)]) << i;
}

TEST_F(CaseSections, OutputChannelLists) {
  const std::string wide(250, 'A');
  Write("case.map", Head(" OGBS = 3\n CX = 1\n") +
                        "MOGBS:\n"
                        "2 3 1\n"
                        "1 2 / replaces the first entry only\n"
                        "IOGBS:\n"
                        "3 3 2 1\n"
                        "OGBList:\n" +
                        wide +
                        "\n"
                        "! a comment line is a description here\n"
                        "third 'record'\n"
                        "DATAStruct:\n"
                        "2\n"
                        "SUBS: a record, not a key\n"
                        "second record\n"
                        "CX:\n"
                        "1 5.0\n"
                        "ENDCASE:\n");
  const test::Captured c = test::ReadCase("case.map");
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_TRUE(c.lines.empty()) << c.all();
  EXPECT_EQ(NMOGBS, 1);
  EXPECT_EQ(MOGBS(1), 2);
  EXPECT_EQ(MOGBS(2), 1);
  EXPECT_EQ(NIOGBS, 3);
  EXPECT_EQ(IOGBS(1), 3);
  EXPECT_EQ(IOGBS(2), 2);
  EXPECT_EQ(IOGBS(3), 1);
  EXPECT_EQ(IOGBS(4), 4);  // the starting list beyond the record
  EXPECT_EQ(OGBNAME(1).view(), std::string(200, 'A'));
  EXPECT_EQ(OGBNAME(2), "! a comment line is a description here");
  EXPECT_EQ(OGBNAME(3), "third 'record'");
  EXPECT_TRUE(OGBNAME(4).blank());
  // The two DATAStruct: records were taken whole; the key after them read.
  EXPECT_EQ(CX(1), 5.0);
}

// Type codes: letters take their values in order; a "/" ends the values
// early, those left out being 0.
TEST_F(CaseSections, BranchTypeCodes) {
  Write("case.map", Head(" NODES = 3\n SUBSYS = 1\n BRANCHES = 8\n NNODES = 10\n") +
                        "SUBSYSDIM:\n1 3\nMAP: p.dta\n1 3 1 2 3\n0 0\nENDCASE:\n");
  Write("p.dta",
        "BRANCHES:\n"
        "1 2 RL 10.0 / L left out\n"
        "1 3 RL 10.0 /\n"
        "1 3 RL 10.0 0.05\n"
        "2 3 CR 20.0 5.0\n"
        "3 0 Ri 4.0 2.5 / initial current\n"
        "1 0 RvE 2.0 7.0 3.0\n"
        "2 0 RD 1.0 / defined by a model\n"
        "ENDPAGE:\n");
  const test::Captured c = test::ReadCase("case.map");
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_TRUE(c.lines.empty()) << c.all();
  ASSERT_EQ(NBRANCH(1), 7);
  for (int b : {1, 2}) {
    EXPECT_TRUE(RESISTOR(b, 1) && INDUCTOR(b, 1)) << b;
    EXPECT_EQ(BRANCH_L(b, 1), 0.0) << b;
    EXPECT_EQ(G2L(b, 1), 0.0) << b;
    EXPECT_TRUE(Close(GEQ(b, 1), 0.1)) << b;
  }
  EXPECT_EQ(BRANCH_L(3, 1), 0.05);
  EXPECT_TRUE(Close(GEQ(3, 1), 1.0 / 2010.0));
  EXPECT_TRUE(Close(BRANCH_C(4, 1), 20e-6));
  EXPECT_EQ(BRANCH_R(4, 1), 5.0);
  EXPECT_TRUE(Close(GEQ(4, 1), 1.0 / (5.0 + 1.25)));
  EXPECT_EQ(CBR(5, 1), 2.5);
  EXPECT_TRUE(SOURCE(6, 1));
  EXPECT_EQ(EBR(6, 1), 3.0);
  EXPECT_EQ(BRANCH_R(6, 1), 2.0);
  EXPECT_TRUE(DEFRDBR(7, 1) && SWITCH(7, 1));
  EXPECT_EQ(NSWITCH(1), 1);
  EXPECT_EQ(SWLIST(1, 1), 7);
  // Matrix: parallel branches between 1 and 3 add up; the switched branch
  // adds nothing to node 2.
  EXPECT_TRUE(Close(GETGM(1)(3, 1), 0.1 + 1.0 / 2010.0));
  EXPECT_EQ(GETGM(1)(1, 3), GETGM(1)(3, 1));
  EXPECT_EQ(GETGM(1)(2, 2), 0.0);
  EXPECT_TRUE(Close(GETGM(1)(3, 3), 0.25));
  EXPECT_TRUE(Close(GETGM(1)(1, 1), 0.5));
}

// Records of "SUBSYSDIM:" and "SUBS:" overwrite from entry 1; those of
// "RADIOLINKS:" are appended; a "/" leaves the entries not given as they were.
TEST_F(CaseSections, SubsystemsAndRadioLinks) {
  Write("case.map", Head(" NODES = 5\n SUBSYS = 2\n SUBSYSPAGE = 3\n TX = 2\n TXRX = 3\n") +
                        "SUBSYSDIM:\n"
                        "2 4\n"
                        "  5 / the list goes on on the next line\n"
                        "1 2 / a second record: subsystem 1 only\n"
                        "SUBS:\n"
                        "2 1 2\n"
                        "1 0\n"
                        "RADIOLINKS:\n"
                        "2 1 2\n"
                        "! a comment between records\n"
                        "1 2\n"
                        "ENDCASE:\n");
  const test::Captured c = test::ReadCase("case.map");
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_TRUE(c.lines.empty()) << c.all();
  EXPECT_EQ(SUBSYSDIM(1), 2);
  EXPECT_EQ(SUBSYSDIM(2), 5);
  EXPECT_EQ(NBUS(1), 2);
  EXPECT_EQ(NBUS(2), 5);
  EXPECT_EQ(SUBS(1), 0);
  EXPECT_EQ(SUBS(2), 2);
  EXPECT_EQ(TXRX(1), 1);
  EXPECT_EQ(TXRX(2), 2);
  EXPECT_EQ(TXRX(3), 2);
  EXPECT_FALSE(GETGM(2).null());
}

// One line of the captured console output holding a value after a label:
// the value.
double ValueAfter(const std::string& line, const std::string& label) {
  return std::strtod(line.substr(label.size()).c_str(), nullptr);
}

TEST_F(CaseSections, TinyImpedancesAndIdealBranches) {
  Write("case.map", Head(" NODES = 4\n SUBSYS = 1\n BRANCHES = 8\n NNODES = 10\n") +
                        "SUBSYSDIM:\n1 4\nMAP: p.dta\n1 4 1 2 3 4\n0 0\nENDCASE:\n");
  Write("p.dta",
        "BRANCHES:\n"
        "1 0 R 1.0E-9 / below the 1e-8 ohm limit: ideal\n"
        "2 0 RL 1.0E-9 0.01 / the resistance dropped\n"
        "1 2 L 1.0E-25 / 2L/dt = 4e-21: warned and ideal\n"
        "2 3 L 1.25E-19 / 2L/dt = 5e-15: warned, kept\n"
        "3 0 E 10.0 / a bare source: ideal, no report\n"
        "3 4 LS 0.0 / a switch: no report\n"
        "1 4 C 0.0 / no capacitance: an open branch\n"
        "2 4 RA 5.0 / ideal by its code\n"
        "ENDPAGE:\n");
  const test::Captured c = test::ReadCase("case.map");
  ASSERT_FALSE(c.stopped) << c.all();

  const std::string rule = " " + std::string(47, '-');
  const std::vector<std::string> warning_tail = {
      " Very small R or L or very large C values", " can result in numerical instability due to",
      " computer precision.", " We suggest converting this to an ideal branch!", rule};
  std::vector<std::string> want = {
      // branch 1: the resistance below the limit, nothing else: ideal
      rule, " Branch            1 in SS            1", " has been converted to an ideal branch because",
      " R value is less than the user defined limit!", rule,
      // branch 2: the resistance dropped, the inductance kept
      rule, " Branch            2 in SS            1", " Resistive portion",
      " has been converted to an ideal branch because", " R value is less than the user defined limit!", rule,
      // branch 3: the warning, then the conversion
      rule, " Inductance in Branch            3 in SS            1", "VALUE 1e-25"};
  want.insert(want.end(), warning_tail.begin(), warning_tail.end());
  for (const std::string& l : {rule, std::string(" Branch            3 in SS            1"),
                               std::string(" has been converted to an ideal branch"),
                               std::string(" because RLC values are out of range!"), rule})
    want.push_back(l);
  // branch 4: the warning only
  for (const std::string& l :
       {rule, std::string(" Inductance in Branch            4 in SS            1"), std::string("VALUE 1.25e-19")})
    want.push_back(l);
  want.insert(want.end(), warning_tail.begin(), warning_tail.end());

  ASSERT_EQ(c.lines.size(), want.size()) << c.all();
  const std::string label = " is extremely small: ";
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i].rfind("VALUE ", 0) == 0) {
      ASSERT_EQ(c.lines[i].rfind(label, 0), 0u) << c.lines[i];
      EXPECT_TRUE(Close(ValueAfter(c.lines[i], label), std::strtod(want[i].c_str() + 6, nullptr), 1e-14));
    } else {
      EXPECT_EQ(c.lines[i], want[i]) << "line " << i;
    }
  }

  const bool ideal[] = {true, false, true, false, true, false, false, true};
  for (int b = 1; b <= 8; ++b) EXPECT_EQ(static_cast<bool>(IDEALBR(b, 1)), ideal[b - 1]) << b;
  EXPECT_TRUE(IDEALSS(1));
  EXPECT_FALSE(RESISTOR(2, 1));
  EXPECT_TRUE(Close(GEQ(2, 1), 1.0 / 400.0));
  EXPECT_TRUE(Close(GEQ(4, 1), 2.0e14, 1e-9));
  EXPECT_EQ(EBR(5, 1), 10.0);
  EXPECT_EQ(GEQ(6, 1), 0.0);
  EXPECT_EQ(NSWITCH(1), 1);
  EXPECT_FALSE(RESISTOR(8, 1));
  for (int b : {1, 3, 5, 8}) EXPECT_EQ(GEQ(b, 1), 0.0) << b;
  // The open branch: every constant 0, none infinite or not a number.
  for (const Array<double, 2>* a : {&GEQ, &G2C, &RCG, &RCL, &RSC, &RSL, &V20L})
    EXPECT_EQ((*a)(7, 1), 0.0);

  // The matrix holds the two kept branches only; the map marks every branch
  // between two nodes.
  const GmView gm = GETGM(1);
  EXPECT_TRUE(Close(gm(2, 2), 1.0 / 400.0));
  EXPECT_TRUE(Close(gm(2, 3), 2.0e14, 1e-9));
  EXPECT_EQ(gm(1, 1) + gm(1, 2) + gm(1, 4) + gm(2, 4) + gm(3, 4) + gm(3, 3), 0.0);
  const MapView map = GETGMMAP(1);
  for (auto [i, j] : {std::pair{1, 2}, std::pair{2, 3}, std::pair{3, 4}, std::pair{1, 4}, std::pair{2, 4}})
    EXPECT_TRUE(map(i, j) != 0 && map(j, i) != 0) << i << "," << j;
  EXPECT_EQ(map(1, 3), 0);
}

// Sections the dispatcher does not know, "IGNORE:", an included file, data
// lines outside any section, a second "DIMENSIONS:", and the initial-voltage
// lines that are passed over: reported, skipped, and reading goes on.
TEST_F(CaseSections, SkippedSectionsAndVoltageWarnings) {
  Write("case.map", Head(" NODES = 4\n SUBSYS = 1\n NNODES = 12\n CX = 1\n") +
                        "SUBSYSDIM:\n1 4\n"
                        "INCLUDE inc.dta\n"
                        "FOO:\n1 2 3\n"
                        "IGNORE:\nsome data\n"

                        "MAP: pagewithlongname.dta\n1 3 1 2 0\n0 0\n"
                        "MAP: empty.dta\n0 0\n0 0\n"
                        "5 5 / a record too many\n"
                        "DIMENSIONS:\nNODES = 9\n"
                        "ENDCASE:\n");
  Write("inc.dta", "1 2 3 / head of the included file\nCX:\n1 2.5\nENDPAGE:\n");
  Write("pagewithlongname.dta",
        "1.0 2.0 / before the first section\n"
        "VOLTAGES:\n"
        "0 5.0 / no such node\n"
        "3 7.0 / maps to ground: dropped\n"
        "2 1.5\n"
        "2 1.25 / the last value counts\n"
        "ENDPAGE:\n");
  Write("empty.dta", "ENDPAGE:\n");
  const test::Captured c = test::ReadCase("case.map");
  ASSERT_FALSE(c.stopped) << c.all();
  const std::vector<std::string> want = {
      " READDATA: Unknown data file section: INCLUDE:",
      " READDATA: Unknown data file section: FOO:",
      " READDATA: Data lines outside a section at the start of page pagewithlongname.dta skipped",
      " ***WARN*** RDVOLTS: Invalid node #",
      " WARNING: RDVOLTS: Invalid node # on data line:",
      " 0 5.0 / no such node",
      " in data file pagewithlong...Data ignored",
      " READDATA: Data lines outside a section after the end of page empty.dta skipped",
      " READDATA: Unknown data file section: DIMENSIONS:",
  };
  std::vector<std::string> got;
  for (const auto& l : c.lines) got.push_back(test::TrimRight(l));
  EXPECT_EQ(got, want);
  EXPECT_EQ(CX(1), 2.5);
  EXPECT_EQ(VNODE(2, 1), 1.25);
  EXPECT_EQ(VNODE(1, 1) + VNODE(3, 1) + VNODE(4, 1), 0.0);
  // The entry without nodes is an "OLD" page; its block follows the first.
  EXPECT_EQ(PAGEKIND, "OLD");
  EXPECT_EQ(NNODE, 7);
  EXPECT_EQ(NODEMAP(5), 0);  // local node 3 of the first page: ground
  EXPECT_EQ(NODEMAP(6), 0);
  EXPECT_EQ(NODEMAP(7), 0);
  EXPECT_EQ(ND(1), 4);
  EXPECT_EQ(CURUNIT, 49);
}

// Model data blocks in braces, read from a page file as the models do.
TEST_F(CaseSections, ModelDataBlocks) {
  Write("t.dta",
        "! pairs\n"
        "{\n"
        "1.0 10.0\n"
        "! a comment between pairs\n"
        "2.0 / y left out\n"
        "3.0, 30.0\n"
        "4.0 40.0 / a pair beyond the three asked for\n"
        "}\n"
        "{\n"
        "1 2 3\n"
        "4 5 / the row ends early\n"
        "7 8\n"
        "9\n"
        "}\n"
        "{ 1 2 / values on the brace line are not read\n"
        "5 5\n"
        "}\n"
        "NEXT:\n");
  CURRUN = 1;
  std::array<double, 4> x{}, y{};
  y.fill(99.0);
  std::array<double, 300> a{};
  a.fill(99.0);
  const test::Captured c = test::Capture([&] {
    DATAFNAME = "t.dta";
    OPENFILE();
    READXY(3, x, y);
    EXPECT_EQ(SECTIONKEY, "}");
    READMATX(3, 3, a);
    READXY(0, x, y);
    RDCMNT();
  });
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_TRUE(c.lines.empty()) << c.all();
  EXPECT_EQ(SECTIONKEY, "NEXT:");
  EXPECT_EQ(x[0], 1.0);
  EXPECT_EQ(x[1], 2.0);
  EXPECT_EQ(x[2], 3.0);
  EXPECT_EQ(y[0], 10.0);
  EXPECT_EQ(y[1], 0.0);
  EXPECT_EQ(y[2], 30.0);
  EXPECT_EQ(y[3], 99.0);
  // Entry (i, j) at (i - 1) + 100 (j - 1).
  const double rows[3][3] = {{1, 2, 3}, {4, 5, 0}, {7, 8, 9}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(a[static_cast<std::size_t>(i + 100 * j)], rows[i][j]) << i << "," << j;
  EXPECT_EQ(a[3], 99.0);
}

}  // namespace
}  // namespace kalvo
