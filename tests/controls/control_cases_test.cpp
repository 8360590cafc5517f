// The control-block cases of tests/cases, built with the case function and
// run in console mode as a user runs them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/controls/case_test_util.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;

using test::Values;

// Steps of 1 ms to 10 ms: a 50 Hz triangle between -1 and 1 moving 0.2 per
// step; a counter 0..3 with wrap counting up from 0; a real pole of 10 ms
// on a unit step, y_n = 1 - (20/21)(19/21)^(n-1) by the trapezoidal rule;
// 1000 TIME delayed by three steps.
TEST(ControlCases, BlocksRunEndToEnd) {
  test::ScratchFolder folder;
  const test::ConsoleRun run =
      test::RunBuiltCase(folder.path(), "control_blocks", {"control_blocks.map", "Blocks.dta"});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out.find("Storage Pointers"), std::string::npos) << run.out;
  const std::vector<std::string> lines = test::ReadLines(folder.path() / "control_blocks_01.out");
  ASSERT_EQ(lines.size(), 12u) << run.out;
  const double saw[] = {0, 0.2, 0.4, 0.6, 0.8, 1.0, 0.8, 0.6, 0.4, 0.2, 0};
  for (int n = 0; n <= 10; ++n) {
    const std::vector<double> v = Values(lines[n + 1]);
    ASSERT_EQ(v.size(), 5u) << lines[n + 1];
    EXPECT_NEAR(v[0], n * 1e-3, 1e-15);
    EXPECT_NEAR(v[1], saw[n], 1e-12) << n;
    EXPECT_EQ(v[2], (n + 1) % 4) << n;
    const double pole = n == 0 ? 0.0 : 1.0 - (20.0 / 21.0) * std::pow(19.0 / 21.0, n - 1);
    EXPECT_NEAR(v[3], pole, 1e-12) << n;
    EXPECT_EQ(v[4], n < 4 ? 0.0 : n - 3.0) << n;
  }
  EXPECT_NEAR(Values(lines[5])[3], 0.29463546567531, 1e-12);
  EXPECT_NEAR(Values(lines[11])[3], 0.61308153433382, 1e-12);
}

// Bad data of a check routine in the begin pass: its message, the banner
// naming it, exit code 2 and no output data file.
TEST(ControlCases, BadCheckDataStopsTheCase) {
  struct Row {
    std::string name, page, routine;
    std::vector<std::string> lines;
  };
  for (const Row& r : {Row{"counter_limits", "Limits.dta", "COUNTER",
                           {" ***ERROR** Lower value must be less than upper value."}},
                       Row{"scale_points", "Scale.dta", "CONVERTSCALE",
                           {" ***ERROR** Entered data points does not ",
                            " ***ERROR** create one-to-one translation "}}}) {
    test::ScratchFolder folder;
    std::string map = r.name;
    map += ".map";
    const test::ConsoleRun run = test::RunBuiltCase(folder.path(), r.name, {map, r.page});
    ASSERT_EQ(run.exit_code, 2) << run.out;
    const std::vector<std::string> out = test::SplitLines(run.out);
    std::size_t at = 0;
    for (const std::string& line : r.lines) {
      while (at < out.size() && out[at] != line) ++at;
      EXPECT_LT(at, out.size()) << line << "\n" << run.out;
    }
    std::string banner = " ERROR: Abnormal termination of KALVO by ";
    banner += r.routine;
    banner.resize(53, ' ');
    while (at < out.size() && out[at] != banner) ++at;
    EXPECT_LT(at, out.size()) << banner << "\n" << run.out;
    std::string data = r.name;
    data += "_01.out";
    EXPECT_FALSE(fs::exists(folder.path() / data)) << r.name;
  }
}

}  // namespace
}  // namespace kalvo
