// The line-pair case of tests/cases/line_pair run whole in console mode
// with an MFDTD line between its two subsystems: a source of 1.0 behind
// 10 ohm at end 1, 80 ohm to ground at end 2, and a line of 10 ohm series
// resistance (1.0E-4 ohm/m over 100 km) without shunt conductance. Once the
// waves have died out the ends stand at the resistive divider.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/lines/line_case_util.hpp"

namespace kalvo {
namespace {

using linetest::Record;

// The map file of the case with an MFDTD line entry, run for 0.1 s.
std::string Map() {
  std::string map = linetest::ReplaceLineSection(
      test::ReadText(linetest::Built("line_pair") / "line_pair.map"),
      "GLOBAL_TLINES:\nORVEN Line Constants\n1 0\n1 1 1 0 1 0\n2 1 1 0 1 0\n"
      "TLINE-INPUT-DATA  dcline.tli\nTLINE-OUTPUT-DATA dcline.tlo\n");
  map.replace(map.find("FINISH_TIME = 3.0E-3"), 20, "FINISH_TIME = 0.1   ");
  return linetest::WithDimensionReport(map);
}

std::string LineFile(const std::string& length, const std::string& poles = "0\n") {
  return "MFDTD  1  1\n3.0E8\n" + length + "\n1.0E-4\n1.0E-6\n0.0\n1.1111111111111111E-11\n" + poles;
}

struct CaseRun {
  test::ConsoleRun console;
  std::vector<std::string> lines;  // console lines without trailing blanks
  std::vector<Record> records;
  std::map<std::string, int> dimensions;
};

CaseRun RunCase(const std::string& line_file) {
  test::ScratchFolder folder;
  folder.Write("LinePair.dta",
               "BRANCHES:\n0 1 RE 10.0 1.0\n2 0 R 80.0 / the load at end 2\nDATADSD:\nDATADSO:\nENDPAGE:\n");
  folder.Write("line_pair.map", Map());
  folder.Write("dcline.tlo", line_file);
  CaseRun r;
  r.console = linetest::RunLinePair(folder.path());
  std::istringstream out(r.console.out);
  std::string line;
  while (std::getline(out, line)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    r.lines.push_back(line);
  }
  r.dimensions = linetest::ReportedDimensions(r.console.out);
  if (r.console.exit_code != 0) return r;
  r.records = linetest::Records(folder.path() / "line_pair_01.out");
  return r;
}

::testing::AssertionResult HasRun(const CaseRun& r, const std::vector<std::string>& want) {
  for (std::size_t i = 0; i + want.size() <= r.lines.size(); ++i) {
    bool all = true;
    for (std::size_t k = 0; k < want.size() && all; ++k) all = r.lines[i + k] == want[k];
    if (all) return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "lines not found; output:\n" << r.console.out;
}

TEST(MfdtdCase, DirectCurrentSteadyStateIsTheResistiveDivider) {
  const CaseRun r = RunCase(LineFile("100000.0"));
  ASSERT_EQ(r.console.exit_code, 0) << r.console.out;
  ASSERT_EQ(r.records.size(), 2001u);
  // 1.0 over 10 + 10 + 80 ohm.
  EXPECT_NEAR(r.records.back().t, 0.1, 1e-12);
  EXPECT_NEAR(r.records.back().v1, 0.9, 1e-6);
  EXPECT_NEAR(r.records.back().v2, 0.8, 1e-6);
  // The far end is at rest until the first wave can have crossed the line:
  // at most one segment per step, six segments.
  for (int k = 0; k < 5; ++k) EXPECT_EQ(r.records[static_cast<std::size_t>(k)].v2, 0.0) << k;
  EXPECT_TRUE(HasRun(r, {" MFDTD line: dcline.tli", " Number of spacial segments =      6",
                         " Spacial segment length (dx) =        16666.7"}));
  EXPECT_NE(r.console.out.find(" Spacial segment length (dx) =        16666.7    \n"), std::string::npos);
  EXPECT_EQ(r.dimensions.at("TLINES-MFDTD"), 1);
  EXPECT_EQ(r.dimensions.at("MAXMODES-MFDTD"), 1);
  EXPECT_EQ(r.dimensions.at("MAXINC-MFDTD"), 7);
  EXPECT_EQ(r.dimensions.at("TLINES-TOTAL"), 1);
}

// A pole of the series impedance: once the current is constant its state
// decays and the convolution weights cancel, leaving the series resistance
// R - K per metre with K = Re(A / alpha) = 2.0E-6 ohm/m: 9.8 ohm in all.
TEST(MfdtdCase, WithAPoleTheLineSettlesToItsDirectCurrentResistance) {
  const CaseRun r = RunCase(LineFile("100000.0", "1\n(-1000.0, 0.0)\n(-2.0E-3, 0.0)\n"));
  ASSERT_EQ(r.console.exit_code, 0) << r.console.out;
  ASSERT_EQ(r.records.size(), 2001u);
  EXPECT_NEAR(r.records.back().v1, 89.8 / 99.8, 1e-6);
  EXPECT_NEAR(r.records.back().v2, 80.0 / 99.8, 1e-6);
}

TEST(MfdtdCase, OneSegmentWarnsAndRunsOn) {
  const CaseRun r = RunCase(LineFile("15000.0"));
  ASSERT_EQ(r.console.exit_code, 0) << r.console.out;
  EXPECT_TRUE(HasRun(r, {" MFDTD line: dcline.tli", " Number of spacial segments is 1.  This line may",
                         " be replaced with a Coupled PI-Section", " equivalent."}));
  EXPECT_TRUE(HasRun(r, {" ***WARN*** Check Non-standard Messages for Tline/Cable Warnings"}));
  ASSERT_EQ(r.records.size(), 2001u);
  // 15 km carry 1.5 ohm: 1.0 over 10 + 1.5 + 80 ohm.
  EXPECT_NEAR(r.records.back().v1, 81.5 / 91.5, 1e-6);
  EXPECT_NEAR(r.records.back().v2, 80.0 / 91.5, 1e-6);
}

TEST(MfdtdCase, LineShorterThanOneStepStopsTheRun) {
  const CaseRun r = RunCase(LineFile("14900.0"));
  ASSERT_TRUE(r.console.exit_code.has_value());
  EXPECT_NE(*r.console.exit_code, 0);
  EXPECT_TRUE(HasRun(r, {" ERROR: MFDTD line: dcline.tli", " Number of spacial segments is less than 1.",
                         " Selected KALVO time step is not sufficiently", " small for specified line length.  Please",
                         " reduce KALVO time step."}));
  EXPECT_NE(r.console.out.find(" ERROR: Abnormal termination of KALVO by DSLINT"), std::string::npos)
      << r.console.out;
}

}  // namespace
}  // namespace kalvo
