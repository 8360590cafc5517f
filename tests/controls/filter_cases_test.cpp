// The cases of tests/cases with N-th order transfer functions, sampled-data
// files and x-y tables, built with the case function and run in console
// mode as a user runs them.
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

// Steps of 1 ms, input 0 at TIME 0 and 1 after. 1/(1 + s/100) written in
// powers of s/w (T = 10 ms, trapezoidal rule on the mean input):
// y_n = 1 - (20/21)(19/21)^(n-1). The Butterworth low-pass of order 2 at
// 50 Hz against the bilinear transform of w^2/(s^2 + sqrt2 w s + w^2).
TEST(FilterCases, TransferFunctionsEndToEnd) {
  test::ScratchFolder folder;
  const test::ConsoleRun run = test::RunBuiltCase(folder.path(), "nth_order", {"nth_order.map", "Filters.dta"});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const std::vector<std::string> lines = test::ReadLines(folder.path() / "nth_order_01.out");
  ASSERT_EQ(lines.size(), 12u) << run.out;
  const double scaled[] = {0.0, 0.047619047619048, 0.13832199546485, 0.22038656732534};
  for (int n = 0; n < 4; ++n) EXPECT_NEAR(Values(lines[n + 1])[1], scaled[n], 1e-12) << n;
  EXPECT_NEAR(Values(lines[11])[1], 0.61308153433382, 1e-12);

  const double w = 2.0 * 3.141592653589793 * 50.0, k = 2.0 / 0.001;
  const double a1 = std::sqrt(2.0) * w, a2 = w * w;
  const double d2 = k * k + a1 * k + a2, d1 = -2.0 * k * k + 2.0 * a2, d0 = k * k - a1 * k + a2;
  double u1 = 0, u2 = 0, y1 = 0, y2 = 0;
  for (int n = 0; n <= 10; ++n) {
    const double u = n == 0 ? 0.0 : 1.0;
    const double y = (a2 * (u + 2.0 * u1 + u2) - d1 * y1 - d0 * y2) / d2;
    u2 = u1;
    u1 = u;
    y2 = y1;
    y1 = y;
    const std::vector<double> v = Values(lines[n + 1]);
    ASSERT_EQ(v.size(), 3u) << lines[n + 1];
    EXPECT_NEAR(v[2], y, 1e-12) << n;
  }
}

// The file "ramp.txt" (a header line, then 10, 20, 30, 40, 50) at 1 kHz,
// steps of 50 us to 6 ms: 10 + 10000 TIME up to 4 ms, then 50; from 1 ms
// on, 0 before. The same with the file one folder up and path flag 0.
TEST(FilterCases, SampledFileEndToEnd) {
  for (const std::string name : {"file_source", "file_source_up"}) {
    test::ScratchFolder folder;
    folder.Write("ramp.txt", "time series of the test\n10\n20\n30\n40\n50\n");
    fs::path dir = folder.path();
    std::string page = "Source.dta";
    if (name == "file_source_up") {
      dir /= "run";
      fs::create_directory(dir);
      page = "Up.dta";
    }
    const test::ConsoleRun run = test::RunBuiltCase(dir, name, {name + ".map", page});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    const std::vector<std::string> lines = test::ReadLines(dir / (name + "_01.out"));
    ASSERT_EQ(lines.size(), 122u) << run.out;
    for (int n = 0; n <= 120; ++n) {
      const std::vector<double> v = Values(lines[static_cast<std::size_t>(n + 1)]);
      ASSERT_EQ(v.size(), 3u) << lines[static_cast<std::size_t>(n + 1)];
      const double t = n * 50e-6;
      EXPECT_NEAR(v[0], t, 1e-12);
      EXPECT_NEAR(v[1], std::min(50.0, 10.0 + 10000.0 * t), 1e-9) << name << " " << n;
      const double started = n < 20 ? 0.0 : std::min(50.0, 10.0 + 10000.0 * (t - 0.001));
      EXPECT_NEAR(v[2], started, 1e-9) << name << " " << n;
    }
    EXPECT_NEAR(Values(lines[51])[1], 35.0, 1e-9);  // 2.5 ms
  }
}

// Equal x values in the begin pass: the message, the banner naming
// XY_TABLE_T, exit code 2 and no output data file.
TEST(FilterCases, TableOutOfOrderStopsTheCase) {
  test::ScratchFolder folder;
  const test::ConsoleRun run = test::RunBuiltCase(folder.path(), "table_order", {"table_order.map", "Table.dta"});
  ASSERT_EQ(run.exit_code, 2) << run.out;
  const std::vector<std::string> out = test::SplitLines(run.out);
  std::size_t at = 0;
  while (at < out.size() && out[at] != " ***ERROR** Data in the table should be in ascending order") ++at;
  ASSERT_LT(at, out.size()) << run.out;
  std::string banner = " ERROR: Abnormal termination of KALVO by XY_TABLE_T";
  banner.resize(53, ' ');
  while (at < out.size() && out[at] != banner) ++at;
  EXPECT_LT(at, out.size()) << run.out;
  EXPECT_FALSE(fs::exists(folder.path() / "table_order_01.out"));
}

}  // namespace
}  // namespace kalvo
