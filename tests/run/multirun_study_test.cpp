// Multiple-run studies run whole: the study case program in console mode,
// and studies of test modules run by the engine main program in process
// (seeds, the optimum run, extra-run recorders).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/units.hpp"
#include "run/multirun.hpp"
#include "runloop_test_util.hpp"
#include "s0.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

using test::Numbers;

int Find(const Lines& l, const std::string& text, int from = 0) {
  for (int i = from; i < static_cast<int>(l.size()); ++i)
    if (l[static_cast<std::size_t>(i)] == text) return i;
  return -1;
}

std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// The study case: four runs of x = 1, 2, 3, 4 recorded as y; NDIV 3, seed 7.
TEST(MultirunStudyCase, FourSequentialRunsWithTheirStatistics) {
  test::ScratchFolder folder;
  const fs::path built = fs::path(KALVO_BUILD_DIR) / "tests" / "cases" / "study";
  for (const char* f : {"study.map", "Study.dta"}) fs::copy_file(built / f, folder.path() / f);
  const test::ConsoleRun run = test::RunInConsole((built / "kalvo_case_study").string(), folder.path(),
                                                  "0\n0\nstudy.map\n1\n0\n0\n0\n");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const Lines console = test::SplitLines(run.out);
  for (int r = 1; r <= 4; ++r) {
    const std::string want = std::string("=> Completed run #     ") + std::to_string(r) + " of     4";
    EXPECT_NE(run.out.find(want), std::string::npos) << want;
  }

  const Lines f = test::SplitLines(test::ReadText(folder.path() / "study.out"));
  ASSERT_EQ(f.size(), 28u) << test::ReadText(folder.path() / "study.out");
  EXPECT_EQ(f[0], " Multiple Run Output File");
  // "x" ends in column 26, "y" in column 43.
  EXPECT_EQ(f[1], std::string("  Run #") + Blanks(18) + std::string("x") + Blanks(16) + "y");
  for (int r = 1; r <= 4; ++r) {
    const std::string v = std::to_string(r) + ".000000000";
    EXPECT_EQ(f[static_cast<std::size_t>(1 + r)], std::string("    ") + std::to_string(r) + Blanks(10) + v + Blanks(6) + v);
  }
  EXPECT_EQ(f[6], "");
  EXPECT_EQ(f[7], "Statistical Summary Based on      4 Runs:");
  EXPECT_EQ(f[8], std::string(41, '-'));
  EXPECT_EQ(f[9], Blanks(22) + std::string("x") + Blanks(16) + "y");
  // Mean 2.5 and the sample deviation sqrt(5/3) of 1..4; the levels are
  // 2.5 -+ 2.053748941152 sqrt(5/3).
  const double sd = std::sqrt(5.0 / 3.0);
  struct Row {
    const char* label;
    double value;
  };
  const Row rows[] = {{"Minimum:   ", 1.0}, {"Maximum:   ", 4.0}, {"Mean:      ", 2.5},
                      {"Std Dev:   ", sd},  {" 2% Level: ", 2.5 - 2.053748941152 * sd},
                      {"98% Level: ", 2.5 + 2.053748941152 * sd}};
  for (int k = 0; k < 6; ++k) {
    const std::string& line = f[static_cast<std::size_t>(10 + k)];
    ASSERT_EQ(line.substr(0, 11), rows[k].label);
    const std::vector<double> v = Numbers(line, 11);
    ASSERT_EQ(v.size(), 2u) << line;
    for (double x : v) EXPECT_NEAR(x, rows[k].value, 5e-10 * std::max(1.0, std::abs(rows[k].value))) << line;
  }
  EXPECT_EQ(f[12], std::string("Mean:      ") + Blanks(1) + std::string("2.500000000") + Blanks(6) + std::string("2.500000000") + Blanks(4));
  EXPECT_EQ(f[13].substr(11, 16), " 1.290994449    ");
  EXPECT_NEAR(Numbers(f[14], 11)[0], -0.1513784821, 1e-10);
  EXPECT_NEAR(Numbers(f[15], 11)[0], 5.151378482, 1e-9);

  EXPECT_EQ(f[16], "");
  EXPECT_EQ(f[17], std::string("Probability Density Functions (%) for Variable 1, y") + Blanks(19));
  EXPECT_EQ(f[18], std::string(67, '-'));
  EXPECT_EQ(f[19], "Centre of Range     Probability(%)   Cumulative Prob.(%)   100-Cumulative Prob.");
  const double bins[3][4] = {{1.5, 25, 25, 75}, {2.5, 25, 50, 50}, {3.5, 50, 100, 0}};
  for (int j = 0; j < 3; ++j) {
    const std::vector<double> v = Numbers(f[static_cast<std::size_t>(20 + j)]);
    ASSERT_EQ(v.size(), 4u) << f[static_cast<std::size_t>(20 + j)];
    for (int q = 0; q < 4; ++q) EXPECT_DOUBLE_EQ(v[static_cast<std::size_t>(q)], bins[j][q]);
  }
  EXPECT_EQ(f[20], std::string(" 1.500000000") + Blanks(9) + std::string("25.00000000") + Blanks(9) + std::string("25.00000000") + Blanks(9) +
                       std::string("75.00000000") + Blanks(4));
  const Lines tail(f.begin() + 23, f.end());
  EXPECT_EQ(tail, (Lines{"", "Initial Seed Used in Random Number Generation", std::string(45, '-'),
                         "Initial Seed", Blanks(12) + "7"}));
}

// Studies of a test module run by the engine main program in console mode,
// in a scratch folder that holds the case's map file and the files written.
class StudyTest : public test::RunTest {
 protected:
  test::Captured Run(const std::string& map, int runs_asked, std::function<void()> dyn) {
    Reset();
    folder_.Write("case.map", map);
    test::UseTestModule(test::TestModule().Dyn(std::move(dyn)));
    std::istringstream in(std::string("0\n0\ncase.map\n") + std::to_string(runs_asked) + "\n0\n0\n0\n");
    ConsoleRedirect console(&in, nullptr);
    std::int8_t report = 0, connect = 0;
    std::string host;
    std::int32_t port = 0, id = 1;
    return test::Capture([&] { ENGINE_MAIN(report, connect, host, port, id); });
  }
  Lines File(const std::string& name) const {
    return test::SplitLines(test::ReadText(folder_.path() / name));
  }
  static std::string Map(const std::string& dims, double delt, double fintim, double print) {
    std::ostringstream t;
    t.precision(17);
    t << "DIMENSIONS:\n" << dims << "PARAMETERS:\nTIME_STEP = " << delt << "\nPRINT_STEP = " << print
      << "\nFINISH_TIME = " << fintim << "\nENDCASE:\n";
    return t.str();
  }

  test::ScratchFolder folder_;
};

// Uniform values in 0..10 from seed 1: the minimal standard generator's
// first states 16807, 282475249, 1622650073, 984943658 over 2147483647.
TEST_F(StudyTest, UniformDrawsFromTheSeed) {
  const double want[4] = {7.826369259e-5, 1.315377881, 7.556053222, 4.586501319};
  std::string first_file;
  for (std::int32_t seed : {1, -1, -1}) {
    SCOPED_TRACE(seed);
    std::vector<double> seen;
    const test::Captured got = Run(Map("", 0.1, 0.3, 0.1), 1, [&seen, seed] {
      MRUNVINI(4, 1, seed);
      double x = 0.0;
      MRUNVR(0, 1, 0, 1, 1, 0, 3, 1, 1, 1, 0.0, 10.0, 3.0, x, "u");
      if (ISFIRSTSTEP) seen.push_back(x);
      MRUNOINI(1, 0, 3, "seeds");
    });
    ASSERT_FALSE(got.stopped) << got.all();
    ASSERT_EQ(seen.size(), 4u);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(seen[static_cast<std::size_t>(k)], want[k], 1e-9 * want[k] + 1e-15);
    const bool warned = got.has(" ***WARN*** Only Non-negative seed values allowed!") &&
                        got.has(" ***WARN***  Absolute value is taken instead.");
    EXPECT_EQ(warned, seed < 0);
    const std::string text = test::ReadText(folder_.path() / "seeds.out");
    EXPECT_NE(text.find("Initial Seed\n            1\n"), std::string::npos) << text;
    // The same study gives the same file, byte for byte.
    if (first_file.empty()) first_file = text;
    EXPECT_EQ(text, first_file);
  }
}

// An optimum study of 5 runs minimising y over x = 10, 11, 12, 13 with
// y = 4, 2, 3, 2: run 2 is the best (the later tie does not replace it),
// run 5 repeats x = 11, and the statistics count the first 4 runs.
TEST_F(StudyTest, OptimumRunIsRepeatedLast) {
  const test::Captured got = Run(Map("", 0.1, 0.2, 0.1), 1, [] {
    MRUNVINI(5, 1, 3);
    double x = 0.0;
    MRUNVR(1, 1, 0, 1, 1, 1, 2, 5, 1, 0, 10.0, 1.0, 3.0, x, "x");
    MRUNOINI(1, 1, 2, "best");
    const double y = x == 10.0 ? 4.0 : (x == 12.0 ? 3.0 : 2.0);
    MRUNOR(1, 1, 0, 1, 1, 1, 2, 0, 1, y, "y");
  });
  ASSERT_FALSE(got.stopped) << got.all();
  const Lines f = File("best.out");
  ASSERT_GE(f.size(), 12u);
  for (int r = 1; r <= 4; ++r)
    EXPECT_EQ(Numbers(f[static_cast<std::size_t>(1 + r)])[0], r) << f[static_cast<std::size_t>(1 + r)];
  EXPECT_EQ(f[6], "");
  EXPECT_EQ(f[7], "The optimum occurred for run #      2 and has been repeated for the last run below:");
  EXPECT_EQ(f[8], f[1]);
  EXPECT_EQ(Numbers(f[9]), (std::vector<double>{5, 11, 2}));
  EXPECT_EQ(f[10], "");
  EXPECT_EQ(f[11], "Statistical Summary Based on      4 Runs:");
  const int mean = Find(f, std::string("Mean:      ") + Blanks(1) + std::string("11.50000000") + Blanks(6) + std::string("2.750000000") + Blanks(4));
  EXPECT_GT(mean, 11);
}

// Recorder "gain", unit 7, two columns (the run number, and the integral of
// the square of a constant 2 over steps 0..1000 of 50 us: 4 x 5e-5 x 1001),
// three runs; its statistics appended after the last run's record.
TEST_F(StudyTest, ExtraRunRecorderFile) {
  const test::Captured got = Run(Map("STORF = 30\n", 5e-5, 0.05, 0.01), 1, [] {
    MRUNVINI(3, 1, 5);
    MRUNXTITLE(0, "");
    MRUNXTITLE(1, "run");
    MRUNXTITLE(2, "energy");
    const std::int32_t modes[2] = {0, 4};
    const double x[2] = {static_cast<double>(CURRUN), 2.0};
    MRUNXTRA(2, 7, 1, modes, x, "gain");
    MRUNXSTAT(0, 2, 7, 10, "gain");
  });
  ASSERT_FALSE(got.stopped) << got.all();
  const Lines f = File("gain_07.out");
  ASSERT_GE(f.size(), 14u);
  EXPECT_EQ(f[0], " Multiple Run Output File");
  std::string title(186, ' ');
  title.replace(0, 5, " Run#");
  title.replace(16, 3, "run");
  title.replace(33, 6, "energy");
  EXPECT_EQ(f[1], title);
  for (int r = 1; r <= 3; ++r) {
    const std::string& rec = f[static_cast<std::size_t>(1 + r)];
    EXPECT_EQ(rec.size(), 50u);
    EXPECT_EQ(rec.substr(0, 16), std::string(" ") + Blanks(4) + std::to_string(r) + Blanks(10));
    const std::vector<double> v = Numbers(rec);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[1], r);
    EXPECT_NEAR(v[2], 4 * 5e-5 * 1001, 1e-12);
  }
  EXPECT_EQ(f[5], "");
  EXPECT_EQ(f[6], "Statistical Summary Based on      3 Runs:");
  // The whole titles above their columns.
  EXPECT_EQ(f[8], std::string("    run") + Blanks(14) + std::string("energy") + Blanks(11));
  // Std Dev of 1, 2, 3, and of three equal values.
  const std::vector<double> sd = Numbers(f[12], 11);
  ASSERT_EQ(sd.size(), 2u);
  EXPECT_DOUBLE_EQ(sd[0], 1.0);
  EXPECT_NEAR(sd[1], 0.0, 1e-7);
  EXPECT_EQ(f[15], "");
  EXPECT_EQ(f[16], std::string("Probability Density Functions (%) for Variable 1, run") + Blanks(13));
  // 1, 2, 3 in ten divisions of 0.2 from 1: divisions 1, 6 and 10.
  const std::vector<double> first = Numbers(f[19]);
  ASSERT_EQ(first.size(), 4u);
  EXPECT_NEAR(first[0], 1.1, 1e-12);
  EXPECT_NEAR(first[1], 100.0 / 3.0, 1e-8);
  EXPECT_NEAR(Numbers(f[24])[2], 200.0 / 3.0, 1e-8);
  EXPECT_NEAR(Numbers(f[28])[2], 100.0, 1e-12);
  // The energy column: all runs equal, 100 in the last division only.
  const int second = Find(f, std::string("Probability Density Functions (%) for Variable 2, energy") + Blanks(10));
  ASSERT_GT(second, 0);
  for (int j = 1; j <= 10; ++j) {
    const std::vector<double> v = Numbers(f[static_cast<std::size_t>(second + 2 + j)]);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[1], j == 10 ? 100.0 : 0.0);
    EXPECT_EQ(v[2], j == 10 ? 100.0 : 0.0);
  }
}

}  // namespace
}  // namespace kalvo
