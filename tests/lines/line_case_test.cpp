// The line-pair case of tests/cases/line_pair run whole in console mode: a
// source of 1.0 behind 100 ohm drives a 100 ohm line whose far end is
// open. The voltages of both ends in the text output file against the
// travelling waves worked out by hand, for whole and fractional travel
// times; the line dimensions come from the scan, none are declared.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/lines/line_case_util.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;
using linetest::Built;
using linetest::Record;

constexpr double kDt = 50e-6;

// The map file of the case with the line section replaced, the dimension
// report on the console at the first step.
std::string MapWith(const std::string& line_section) {
  return linetest::WithDimensionReport(
      linetest::ReplaceLineSection(test::ReadText(Built("line_pair") / "line_pair.map"), line_section));
}

struct CaseRun {
  test::ConsoleRun console;
  std::vector<Record> records;
  std::map<std::string, int> dimensions;  // used counts of the report
};

CaseRun RunCase(const std::string& map_text, const std::string& page_text = "") {
  test::ScratchFolder folder;
  const fs::path built = Built("line_pair");
  if (page_text.empty()) {
    fs::copy_file(built / "LinePair.dta", folder.path() / "LinePair.dta");
  } else {
    folder.Write("LinePair.dta", page_text);
  }
  folder.Write("line_pair.map", map_text);
  CaseRun r;
  r.console = linetest::RunLinePair(folder.path());
  if (r.console.exit_code != 0) return r;
  r.records = linetest::Records(folder.path() / "line_pair_01.out");
  r.dimensions = linetest::ReportedDimensions(r.console.out);
  return r;
}

// Voltages of the two ends at step k (time k dt), worked by hand for each
// travel time. The source sees 100 ohm until the wave comes back: V1 = 0.5.
// At the open end the wave doubles (1.0) after the travel time; back at
// the source, matched, the wave ends at 1.0. A travel time of 22.5 steps
// falls halfway between two samples: the step arrives as 0.5 at the sample
// before, and twice interpolated on its way back as 0.25 and 0.75 of the
// returning half, that is 0.625 and 0.875.
struct Case {
  const char* name;
  std::string section;
  int travwaves;
  std::vector<std::pair<int, double>> v1;  // (first step, value) from that step on
  std::vector<std::pair<int, double>> v2;
  std::string console = "";  // a line the run must print
};

double ValueAt(const std::vector<std::pair<int, double>>& steps, int k) {
  double v = 0.0;
  for (const auto& [from, value] : steps)
    if (k >= from) v = value;
  return v;
}

std::vector<Case> Cases() {
  const std::vector<std::pair<int, double>> v1_whole{{0, 0.5}, {40, 1.0}};
  const std::vector<std::pair<int, double>> v2_whole{{0, 0.0}, {20, 1.0}};
  return {
      {"whole travel time",
       "GLOBAL_TLINES:\n1 0 1 2 50.0 50.0 100.0 1.0E-9 1.0E-9 /\n1 1 1.0 100.0 0.0 0.0 1.0 /\n", 20, v1_whole,
       v2_whole},
      {"fractional travel time",
       "GLOBAL_TLINES:\n1 0 1 2 50.0 50.0 100.0 1.0E-9 1.0E-9 /\n1 1 1.125 100.0 0.0 0.0 1.0 /\n", 22,
       {{0, 0.5}, {44, 0.625}, {45, 0.875}, {46, 1.0}},
       {{0, 0.0}, {22, 0.5}, {23, 1.0}}},
      // 0.85 step: reported, then one step.
      {"short travel time",
       "GLOBAL_TLINES:\n1 0 1 2 50.0 50.0 100.0 1.0E-9 1.0E-9 /\n1 1 0.0425 100.0 0.0 0.0 1.0 /\n", 1,
       {{0, 0.5}, {2, 1.0}}, {{0, 0.0}, {1, 1.0}},
       " ***WARN***  Continuing with travel time(s) adjusted to one time step."},
  };
}

TEST(LinePairCase, EndVoltagesAreTheTravellingWaves) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const CaseRun r = RunCase(MapWith(c.section));
    ASSERT_EQ(r.console.exit_code, 0) << r.console.out;
    ASSERT_EQ(r.records.size(), 61u);  // 0 to 3 ms
    for (int k = 0; k < static_cast<int>(r.records.size()); ++k) {
      const Record& rec = r.records[static_cast<std::size_t>(k)];
      SCOPED_TRACE("step " + std::to_string(k));
      EXPECT_NEAR(rec.t, k * kDt, 1e-12);
      EXPECT_NEAR(rec.v1, ValueAt(c.v1, k), 1e-9);
      EXPECT_NEAR(rec.v2, ValueAt(c.v2, k), 1e-9);
    }
    // No line dimension is declared: the scan counted them.
    EXPECT_EQ(r.dimensions.at("TLINES"), 1);
    EXPECT_EQ(r.dimensions.at("TLINES-TOTAL"), 1);
    EXPECT_EQ(r.dimensions.at("NUMMODES"), 1);
    EXPECT_EQ(r.dimensions.at("TRANSFORMS"), 1);
    EXPECT_EQ(r.dimensions.at("TRAVWAVES"), c.travwaves);
    if (!c.console.empty()) {
      EXPECT_NE(r.console.out.find(c.console), std::string::npos) << r.console.out;
    }
  }
}

// The relaxation of the first mode on the lossless line: without a time
// constant (T1 = 0) it is that of 1 ms, r = 1 - exp(-dt / 1 ms) =
// 1 - exp(-0.05) = 0.048770575499286; T1 = 1e-9 ms gives r = 1 exactly,
// no relaxation. Worked by hand from the history recursion, with a = 1,
// a' = d = d' = 0 (no losses), beta = 1 (F1 = F2) and G = 0.01:
// - the wave x1 = 2 G e1 - I1 = 0.01 leaves the source (e1 = 0.5, I1 = 0)
//   at step 0 and every step after and reaches the open end at step 20;
//   its history moves by r towards it each step, I2(20) = 0.01 r,
//   I2(21) = I2(20) + r (0.01 - I2(20)) = 0.01 (2r - r^2), ..., and the open
//   end's voltage is e2 = I2 / G: r, 2r - r^2 = 0.095162581964040,
//   0.139292023574942, 0.181269246922018 from step 20 on;
// - the open end sends x2 = 2 G e2 - I2 = I2 back, which reaches the source
//   at step 40: I1(40) = r x2(40) = 0.01 r^2, I1(41) = I1(40) + r (x2(41) -
//   I1(40)) = 0.01 r^2 (3 - 2r), and e1 = (0.01 + I1) / 0.02 = 0.5 + 50 I1:
//   0.5 + 0.5 r^2 = 0.501189284517266, 0.5 + 0.5 r^2 (3 - 2r) =
//   0.503451849371118, then 0.506680176766857.
TEST(LinePairCase, FirstModeWithoutTimeConstantIsRelaxedAsWithOneMillisecond) {
  struct Row {
    const char* t1;                          // ms
    std::vector<std::pair<int, double>> v2;  // (step, value)
    std::vector<std::pair<int, double>> v1;
  };
  const Row rows[] = {
      {"0.0",
       {{19, 0.0}, {20, 0.048770575499286}, {21, 0.095162581964040}, {22, 0.139292023574942},
        {23, 0.181269246922018}},
       {{39, 0.5}, {40, 0.501189284517266}, {41, 0.503451849371118}, {42, 0.506680176766857}}},
      {"1.0E-9", {{19, 0.0}, {20, 1.0}, {21, 1.0}, {22, 1.0}, {23, 1.0}}, {{39, 0.5}, {40, 1.0}, {41, 1.0}, {42, 1.0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("T1 = ") + row.t1);
    const CaseRun r = RunCase(MapWith("GLOBAL_TLINES:\n1 0 1 2 50.0 50.0 100.0 " + std::string(row.t1) +
                                      " 0.0 /\n1 1 1.0 100.0 0.0 0.0 1.0 /\n"));
    ASSERT_EQ(r.console.exit_code, 0) << r.console.out;
    ASSERT_EQ(r.records.size(), 61u);
    for (const auto& [k, v] : row.v2) EXPECT_NEAR(r.records[static_cast<std::size_t>(k)].v2, v, 1e-9) << k;
    for (const auto& [k, v] : row.v1) EXPECT_NEAR(r.records[static_cast<std::size_t>(k)].v1, v, 1e-9) << k;
  }
}

// A lossy line with smoothing and relaxation, loaded by 100 ohm: its
// losses are lumped (a quarter of R L at each end of two half lines), so
// once the waves have died out it is the series resistance R L = 20 ohm.
// The ends settle at the divider 100 + 20 + 100 ohm.
TEST(LinePairCase, LossyLineSettlesToTheResistiveDivider) {
  std::string map = MapWith(
      "GLOBAL_TLINES:\n1 0 1 2 1000.0 10000.0 100.0 0.1 0.1 /\n1 1 0.5 100.0 0.2 0.3 1.0 /\n");
  map.replace(map.find("FINISH_TIME = 3.0E-3"), 20, "FINISH_TIME = 0.1   ");
  const std::string page =
      "BRANCHES:\n0 1 RE 100.0 1.0\n2 0 R 100.0 / the load at the receiving end\nDATADSD:\nDATADSO:\nENDPAGE:\n";
  const CaseRun r = RunCase(map, page);
  ASSERT_EQ(r.console.exit_code, 0) << r.console.out;
  ASSERT_EQ(r.records.size(), 2001u);
  EXPECT_NEAR(r.records.back().v1, 120.0 / 220.0, 1e-9);
  EXPECT_NEAR(r.records.back().v2, 100.0 / 220.0, 1e-9);
  // Until the first wave arrives (10 steps) the far end is at rest.
  EXPECT_EQ(r.records[9].v2, 0.0);
  EXPECT_GT(r.records[10].v2, 0.0);
}

}  // namespace
}  // namespace kalvo
