// A case that drives its network with a three-phase source and watches a
// load voltage with a zero-crossing detector, built with the case function
// and run in console mode as a user runs it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run/runloop_test_util.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;

std::vector<double> Values(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> v;
  double d = 0;
  while (in >> d) v.push_back(d);
  return v;
}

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

}  // namespace
}  // namespace kalvo
