// The meter and frequency-scanner cases of tests/cases, built with the case
// function and run in console mode as a user runs them.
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

test::ConsoleRun RunCase(const test::ScratchFolder& folder, const std::string& name, const std::string& page) {
  return test::RunBuiltCase(folder.path(), name, {name + ".map", page});
}

std::vector<std::vector<double>> Rows(const fs::path& file) {
  const std::vector<std::string> lines = test::ReadLines(file);
  std::vector<std::vector<double>> rows;
  for (std::size_t n = 1; n < lines.size(); ++n) {
    std::istringstream in(lines[n]);
    std::vector<double> v;
    double d = 0;
    while (in >> d) v.push_back(d);
    rows.push_back(v);
  }
  return rows;
}

// The lines in this order somewhere in OUT, then the banner naming ROUTINE.
void ExpectStop(const std::string& out, const std::vector<std::string>& lines, const std::string& routine) {
  const std::vector<std::string> got = test::SplitLines(out);
  std::size_t at = 0;
  for (const std::string& line : lines) {
    while (at < got.size() && got[at] != line) ++at;
    EXPECT_LT(at, got.size()) << "missing: " << line << "\n" << out;
  }
  std::string banner = " ERROR: Abnormal termination of KALVO by ";
  banner += routine;
  banner.resize(53, ' ');
  while (at < got.size() && got[at] != banner) ++at;
  EXPECT_LT(at, got.size()) << banner << "\n" << out;
}

// 10 V peak behind 1 ohm into 9 ohm: each load carries 9 V and 1 A peak in
// phase, so the three-phase power is 3 (9 1 / 2) = 13.5 W at every instant
// and the reactive power 0. The meters read the solution of the step before
// theirs: 0 on the first step.
TEST(MeterCases, ThreePhasePowerOfResistiveLoads) {
  test::ScratchFolder folder;
  const test::ConsoleRun run = RunCase(folder, "power_meter", "Meter.dta");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const auto rows = Rows(folder.path() / "power_meter_01.out");
  ASSERT_EQ(rows.size(), 401u) << run.out;
  for (std::size_t n = 0; n < rows.size(); ++n) {
    ASSERT_EQ(rows[n].size(), 3u);
    EXPECT_NEAR(rows[n][0], n * 50e-6, 1e-15);
    EXPECT_NEAR(rows[n][1], n == 0 ? 0.0 : 13.5, 1e-9) << n;
    EXPECT_NEAR(rows[n][2], 0.0, 1e-9) << n;
  }
}

// 100 cos(2 pi 150 t + 30 deg) is harmonic 3 of 50 Hz. Sixteen samples per
// 20 ms, one every 1.25 ms = 25 steps: the first goes to slot 2, the one at
// 20 ms to slot 1, and from then on the ring holds a whole period, phases
// referred to the slot-1 instant (20 ms, where the cosine's phase is again
// 30 degrees).
TEST(MeterCases, ScannerFindsTheThirdHarmonic) {
  test::ScratchFolder folder;
  const test::ConsoleRun run = RunCase(folder, "online_fft", "Scan.dta");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const auto rows = Rows(folder.path() / "online_fft_01.out");
  ASSERT_EQ(rows.size(), 801u) << run.out;
  // The sample instants advance by 1.25 ms from the previous instant; each
  // falls on its 25th step up to rounding and is taken there. Every other
  // step reports 0.
  std::size_t samples = 0;
  for (std::size_t n = 0; n < rows.size(); ++n) {
    ASSERT_EQ(rows[n].size(), 6u);
    if (rows[n][1] != 0.0) {
      ++samples;
      EXPECT_EQ(n, 25 * samples);
      EXPECT_EQ(rows[n][1], static_cast<double>(samples % 16 + 1)) << n;
    }
    if (n >= 400) {
      EXPECT_NEAR(rows[n][2], 0.0, 1e-9) << n;
      EXPECT_NEAR(rows[n][3], 100.0, 1e-9) << n;
      EXPECT_NEAR(rows[n][4], 30.0, 1e-9) << n;
      EXPECT_NEAR(rows[n][5], 0.0, 1e-9) << n;
    }
  }
  EXPECT_EQ(samples, 32u);  // the last at 40 ms
  EXPECT_EQ(rows[25][1], 2.0);
  EXPECT_EQ(rows[400][1], 1.0);
}

// Data the meters cannot use: the scanner's harmonic count outside the list
// (checked on the first call), a sampling interval shorter than the time
// step (checked when the first sample is due), a reactive-power meter at
// ground. Each prints its lines and the banner and exits with code 2.
TEST(MeterCases, BadDataStopsTheCase) {
  struct Row {
    std::string name, page, routine;
    std::vector<std::string> lines;
  };
  for (const Row& r :
       {Row{"online_fft_size", "ScanSize.dta", "ON_LINE_FFT",
            {" ***ERROR** Number of harmonics must be 7, 15, 31, 63, 127, 255, 511 or 1023"}},
        Row{"online_fft_rate", "ScanRate.dta", "ON_LINE_FFT",
            {" ***ERROR** Sampling rate is too high for calculation time step.",
             " ***ERROR**  Reduce time step in Project Settings or Reduce ",
             " ***ERROR** Number of Harmonics in On-Line Frequency Scanner."}},
        Row{"q3ph2_ground", "Ground.dta", "OUTMSG",
            {" *************************************************",
             " ************ ERROR IN FUNCTION Q3PH2! ***********",
             "   YOU CANNOT MONITOR THE REACTIVE POWER AT GROUND", " BECAUSE THE VOLTAGE IS 0.0!",
             " PLEASE CORRECT DATA AND DSDYN FILES.", " *************************************************",
             " **** EXECUTION TERMINATING  ****"}}}) {
    test::ScratchFolder folder;
    const test::ConsoleRun run = RunCase(folder, r.name, r.page);
    EXPECT_EQ(run.exit_code, 2) << run.out;
    ExpectStop(run.out, r.lines, r.routine);
  }
}

}  // namespace
}  // namespace kalvo
