// A case that drives its network with a three-phase source and watches a
// load voltage with a zero-crossing detector, built with the case function
// and run in console mode as a user runs it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/controls/case_test_util.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;

using test::Values;

// ESYS1 with 100 V peak at 60 Hz and phase 0.3 rad behind 1 ohm into 9 ohm:
// each load voltage is 90 sin(w t + 0.3 + its phase shift) at the instant t
// of its output line. The detector reads the solution of the step before
// its own, so the event on line n comes from lines n - 2 (p) and n - 1 (x):
// phase A falls through 0 and rises again once in the 20 ms, each with the
// offset DELT x/(x - p).
TEST(SourceCase, ThreePhaseSourceIntoResistorsAndItsZeroCrossings) {
  test::ScratchFolder folder;
  const fs::path built = fs::path(KALVO_BUILD_DIR) / "tests" / "cases" / "three_phase_source";
  for (const char* f : {"three_phase_source.map", "Source.dta"}) fs::copy_file(built / f, folder.path() / f);
  const test::ConsoleRun run =
      test::RunInConsole((built / "kalvo_case_three_phase_source").string(), folder.path(),
                         "0\n0\nthree_phase_source.map\n1\n1\nthree_phase_source\n0\n0\n");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const std::vector<std::string> lines = test::ReadLines(folder.path() / "three_phase_source_01.out");
  ASSERT_EQ(lines.size(), 202u) << run.out;
  const double w = 2.0 * 3.141592653589793 * 60.0;
  const double shift[3] = {0.0, -2.0 * 3.141592653589793 / 3.0, 2.0 * 3.141592653589793 / 3.0};
  std::vector<std::vector<double>> v;
  for (std::size_t n = 1; n < lines.size(); ++n) v.push_back(Values(lines[n]));
  int falling = 0, rising = 0;
  for (std::size_t n = 0; n < v.size(); ++n) {
    ASSERT_EQ(v[n].size(), 6u) << lines[n + 1];
    EXPECT_NEAR(v[n][0], n * 1e-4, 1e-15);
    for (int p = 0; p < 3; ++p) EXPECT_NEAR(v[n][1 + p], 90.0 * std::sin(w * v[n][0] + 0.3 + shift[p]), 1e-9) << n;
    double dir = 0.0, offset = 0.0;
    if (n >= 2) {
      const double x = v[n - 1][1], prev = v[n - 2][1];
      if (prev < 0.0 && x >= 0.0) dir = 1.0;
      if (prev > 0.0 && x <= 0.0) dir = -1.0;
      if (dir != 0.0) offset = 1e-4 * x / (x - prev);
    }
    EXPECT_EQ(v[n][4], dir) << n;
    EXPECT_NEAR(v[n][5], offset, 1e-12 * 1e-4) << n;
    if (dir > 0) ++rising;
    if (dir < 0) ++falling;
  }
  EXPECT_EQ(falling, 1);
  EXPECT_EQ(rising, 1);
}

// The case of tests/cases/source_variants with its STOI 1 preset set to
// VARIANT, run in console mode.
test::ConsoleRun RunVariant(const test::ScratchFolder& folder, int variant) {
  const fs::path built = fs::path(KALVO_BUILD_DIR) / "tests" / "cases" / "source_variants";
  fs::copy_file(built / "Source.dta", folder.path() / "Source.dta");
  std::ifstream in(built / "source_variants.map");
  std::stringstream text;
  text << in.rdbuf();
  std::string map = text.str();
  const std::size_t at = map.find("STOI:\n1 0\n");
  EXPECT_NE(at, std::string::npos);
  map.replace(at, 11, "STOI:\n1 " + std::to_string(variant) + "\n");
  std::ofstream(folder.path() / "source_variants.map") << map;
  return test::RunInConsole((built / "kalvo_case_source_variants").string(), folder.path(),
                            "0\n0\nsource_variants.map\n1\n1\nsource_variants\n0\n0\n");
}

// ESYS1(1, brA, 2, 3, 10, 100 pi, 0) behind 1 ohm into 9 ohm: each load
// voltage is 9 sin(100 pi TIME + its phase shift), phase A reversed when brA
// is -1.
TEST(SourceCase, FiftyHertzSetAndAReversedPhase) {
  const double w = 314.1592653589793;
  for (const int variant : {0, 1}) {
    SCOPED_TRACE(variant);
    test::ScratchFolder folder;
    const test::ConsoleRun run = RunVariant(folder, variant);
    ASSERT_EQ(run.exit_code, 0) << run.out;
    const std::vector<std::string> lines = test::ReadLines(folder.path() / "source_variants_01.out");
    ASSERT_EQ(lines.size(), 402u) << run.out;
    const double sign = variant == 1 ? -1.0 : 1.0;
    for (std::size_t n = 1; n < lines.size(); ++n) {
      const std::vector<double> v = Values(lines[n]);
      ASSERT_EQ(v.size(), 4u) << lines[n];
      const double t = v[0];
      EXPECT_NEAR(t, (n - 1) * 50e-6, 1e-15);
      EXPECT_NEAR(v[1], sign * 9.0 * std::sin(w * t), 1e-9) << n;
      EXPECT_NEAR(v[2], 9.0 * std::sin(w * t - 2.0 * 3.141592653589793 / 3.0), 1e-9) << n;
      EXPECT_NEAR(v[3], 9.0 * std::sin(w * t + 2.0 * 3.141592653589793 / 3.0), 1e-9) << n;
      if (n == 1) {
        EXPECT_EQ(v[1], 0.0);  // TIME 0
      }
      if (n == 101) {
        EXPECT_NEAR(v[1], sign * 9.0, 1e-9);  // 5 ms
      }
    }
  }
}

// EBR3P2(1, -1, -2, 3, ...): the product of the branch numbers is positive,
// yet a negative branch number stops the run on its first step.
TEST(SourceCase, NegativeBranchNumbersStopTheThreePhaseSource) {
  test::ScratchFolder folder;
  const test::ConsoleRun run = RunVariant(folder, 2);
  EXPECT_EQ(run.exit_code, 2) << run.out;
  EXPECT_NE(run.out.find("EBR3P2: Negative branch number"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("ERROR: Abnormal termination of KALVO by EBR3P2"), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(folder.path() / "source_variants_01.out") &&
               test::ReadLines(folder.path() / "source_variants_01.out").size() > 2);
}

}  // namespace
}  // namespace kalvo
