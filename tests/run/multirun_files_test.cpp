// The multiple-run routines called in process, step by step as a case's
// dynamics routine calls them: the set-up's refusals, the generators, the
// recorders, the titles, the statistics and the merges of process files.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <csignal>

#include "base/fatal.hpp"
#include "base/units.hpp"
#include "controls/random.hpp"
#include "include/s2.hpp"
#include "run/multirun.hpp"
#include "run/multirun_state.hpp"
#include "runloop_test_util.hpp"
#include "s0.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using test::Capture;
using test::Numbers;

std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// A run record of the component file: the run number, then 17-character
// real fields.
std::string Record(int run, std::initializer_list<const char*> values) {
  std::string s = Blanks(4) + std::to_string(run) + Blanks(8);
  for (const char* v : values) {
    const std::string t(v);
    s += Blanks(17 - 4 - static_cast<int>(t.size())) + t + Blanks(4);
  }
  return std::string(trim_right(s));
}

class MultirunTest : public test::RunTest {
 protected:
  // Places the routines in run `run` of `runs`, on its first and/or last step.
  static void At(int run, int runs, bool first_step, bool last_step) {
    CURRUN = run;
    NRUNS = runs;
    ISFIRSTRUN = run == 1;
    ISLASTRUN = run == runs;
    ISFIRSTSTEP = first_step;
    ISLASTSTEP = last_step;
  }
  Lines File(const std::string& name) const {
    return test::SplitLines(test::ReadText(folder_.path() / name));
  }
  void Write(const std::string& name, const Lines& lines) const {
    std::string t;
    for (const auto& l : lines) t += l + "\n";
    folder_.Write(name, t);
  }

  test::ScratchFolder folder_;
};

// ---- set-up --------------------------------------------------------------------

TEST_F(MultirunTest, SetUpRefusals) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::int32_t nreq;
    int calls;
    Lines lines;
  };
  const Case cases[] = {
      {"10001 runs", [] {}, 10001, 1,
       {" ***ERROR** Too Many Multiple Runs! ", " ***ERROR** Only Up To 10000 Runs Allowed!"}},
      {"no run", [] {}, 0, 1,
       {" ***ERROR** Too Few Multiple Runs! ", " ***ERROR** At Least 1 Run Required! 0 given."}},
      {"project 30, component 40", [] { NRUNS = 30; }, 40, 1,
       {" ***ERROR** Number of runs entered in case property ",
        " ***ERROR** does not match with the required number of runs ",
        " ***ERROR** required by the Multiple run / Optimum run component."}},
      {"second component", [] {}, 4, 2,
       {" ***ERROR** Only 1 Multiple run / Optimum run component allowed! ",
        " ***ERROR** Disable non-active Multiple Runs!"}},
      {"slave project", [] { MASTERSLAVE = 2; }, 4, 1,
       {" ***ERROR** Multiple run / Optimum run component ",
        " ***ERROR** cannot be used in a project configured as a slave."}},
      {"line end shared", [] {
         LINETAB.allocate(3, 13);
         NDAVAIL(nd::TLINES_TOTAL) = 3;
         LINETAB(3, 4) = 1;
       }, 4, 1,
       {" ***ERROR** Multiple run / Optimum run component is not ",
        " ***ERROR** compatible in a project that is connected to other ",
        " ***ERROR** projects through KNI transmission lines or cables. ",
        " ***ERROR** Use the # runs in project setting or configure the ",
        " ***ERROR** projects as slaves to a master project."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    At(1, 1, true, false);
    c.prepare();
    const test::Captured got = Capture([&] {
      for (int k = 0; k < c.calls; ++k) MRUNVINI(c.nreq, 1, 7);
    });
    EXPECT_TRUE(got.stopped);
    EXPECT_EQ(got.lines, test::Concat({c.lines, test::Banner("MRUNVINI    ")}));
  }
}

TEST_F(MultirunTest, SetUpAccepts) {
  struct Case {
    std::int32_t project, nreq, enable;
    std::int32_t runs;  // NRUNS after the call
    bool multi;
  };
  for (const Case& c : {Case{1, 10000, 1, 10000, true}, Case{40, 40, 1, 40, true},
                        Case{1, 40, 0, 1, false}, Case{1, 1, 1, 1, false}}) {
    SCOPED_TRACE(c.nreq);
    Reset();
    At(1, c.project, true, false);
    LINETAB.allocate(2, 13);  // no end shared
    NDAVAIL(nd::TLINES_TOTAL) = 2;
    const test::Captured got = Capture([&] { MRUNVINI(c.nreq, c.enable, 7); });
    EXPECT_FALSE(got.stopped) << got.all();
    EXPECT_EQ(NRUNS, c.runs);
    EXPECT_EQ(bool(ISMULTIRUN), c.multi);
    EXPECT_EQ(MRUNSEED, c.enable == 1 ? 7 : 0);
  }
  // After the first run only the run-count limit is checked.
  At(2, 10000, true, false);
  EXPECT_FALSE(Capture([] { MRUNVINI(10000, 1, 7); }).stopped);
  EXPECT_TRUE(Capture([] { MRUNVINI(10001, 1, 7); }).stopped);
}

TEST_F(MultirunTest, OutputSetUpRefusals) {
  struct Case {
    std::int32_t nvar, nout, ndiv, masterslave;
    Lines lines;
  };
  const Case cases[] = {
      {7, 1, 10, 0, {" ***ERROR** Too Many Multiple Run Variables! ", " ***ERROR** Only Up To 6 Variables Allowed!"}},
      {1, 1, 10, 1,
       {" ***ERROR** Multiple Run component in a Master project ",
        " ***ERROR** cannot be used to monitor outputs. Use mrun_extra ",
        " ***ERROR** component in Slave projects. "}},
      {1, 7, 10, 0,
       {" ***ERROR** Too Many Multiple Run Output Variables! ", " ***ERROR** Only Up To 6 Variables Allowed!"}},
      {1, 1, 101, 0,
       {" ***ERROR** Too Many Probability Density Divisions! ", " ***ERROR** Only Up To 100 are Allowed!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines[0]);
    Reset();
    MASTERSLAVE = c.masterslave;
    At(1, 1, true, false);
    const test::Captured got = Capture([&] { MRUNOINI(c.nvar, c.nout, c.ndiv, "refused"); });
    EXPECT_EQ(got.lines, test::Concat({c.lines, test::Banner("MRUNOINI    ")}));
    EXPECT_FALSE(fs::exists(folder_.path() / "refused.out"));
  }
  // A master project may vary parameters without outputs; the checks are
  // made on the first step of the first run only.
  Reset();
  MASTERSLAVE = 1;
  At(1, 1, true, false);
  EXPECT_FALSE(Capture([] { MRUNOINI(6, 0, 100, "master"); }).stopped);
  At(2, 2, true, false);
  EXPECT_FALSE(Capture([] { MRUNOINI(7, 7, 101, "master"); }).stopped);
}

// An optimum study of a single run has no earlier run to repeat: a plain
// record and a summary of that run. A negative number of divisions counts
// as none: the table keeps its headings and has no rows.
TEST_F(MultirunTest, OptimumOfOneRunAndNoDivisions) {
  for (int step = 0; step < 2; ++step) {
    At(1, 1, step == 0, step == 1);
    double x = 0.0;
    MRUNVR(1, 1, 0, 1, 1, 1, -2, 1, 1, 0, 8.0, 1.0, 3.0, x, "x");
    MRUNOINI(1, 1, -2, "single");
    MRUNOR(1, 1, 0, 1, 1, 1, -2, 0, 1, 2.0 * x, "twice");
  }
  const Lines f = File("single.out");
  ASSERT_EQ(f.size(), 22u);
  EXPECT_EQ(Numbers(f[2]), (std::vector<double>{1, 8, 16}));
  EXPECT_EQ(f[4], "Statistical Summary Based on      1 Runs:");
  EXPECT_EQ(f[16], "Centre of Range     Probability(%)   Cumulative Prob.(%)   100-Cumulative Prob.");
  EXPECT_EQ(f[17], "");
  EXPECT_EQ(f[18], "Initial Seed Used in Random Number Generation");
}

// A record file on a device that takes no data: the failed write stops the
// run naming the file, instead of leaving a short file behind.
TEST_F(MultirunTest, RecordThatCannotBeWritten) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  fs::create_symlink("/dev/full", folder_.path() / "full_07.out");
  test::SetUpStorage({{nd::STORF, 30}});
  At(1, 1, true, true);
  const std::int32_t modes[1] = {0};
  const double x[1] = {1.0};
  const test::Captured got = Capture([&] { MRUNXTRA(1, 7, 1, modes, x, "full"); });
  EXPECT_TRUE(got.stopped);
  EXPECT_TRUE(got.has(" ***ERROR** Unable to write multiple run record file: full_07.out")) << got.all();
  EXPECT_TRUE(got.has(" ERROR: Abnormal termination of KALVO by MRUNXTRA"));
}

// ---- generators ------------------------------------------------------------------

TEST_F(MultirunTest, SequentialValuesNestLikeCounters) {
  // A = 10, B = 2.5, four values, a new one every run.
  const double want[5] = {10, 12.5, 15, 17.5, 10};
  for (int r = 1; r <= 5; ++r) {
    At(r, 5, true, false);
    double v = -1.0;
    MRUNVR(0, 1, 0, 1, 1, 0, 3, 4, 1, 0, 10.0, 2.5, 3.0, v, "a");
    EXPECT_EQ(v, want[r - 1]);
    // Held for the run's other steps.
    ISFIRSTSTEP = false;
    double later = -1.0;
    MRUNVR(0, 1, 0, 1, 1, 0, 3, 4, 1, 0, 10.0, 2.5, 3.0, later, "a");
    EXPECT_EQ(later, want[r - 1]);
  }
  // Variable 1 of 3 values changes every run; variable 2 of 2 values every 3.
  const int pos[7][2] = {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}, {1, 1}};
  for (int r = 1; r <= 7; ++r) {
    At(r, 7, true, false);
    EXPECT_EQ(MRUNVSTEP(3, 1), pos[r - 1][0]);
    EXPECT_EQ(MRUNVSTEP(2, 3), pos[r - 1][1]);
    std::int32_t i = 0;
    MRUNVI(0, 1, 0, 2, 2, 0, 3, 2, 3, 0, 5, 10, 3.0, i, "n");
    EXPECT_EQ(i, 5 + 10 * (pos[r - 1][1] - 1));
  }
  // Counts below 1 are taken as 1 instead of dividing by zero.
  At(3, 7, true, false);
  EXPECT_EQ(MRUNVSTEP(0, 0), 1);
}

TEST_F(MultirunTest, RandomValues) {
  // Integer uniform values 1..3 from seed 1: u = 7.8e-6, 0.132, 0.756,
  // 0.459 give 1 + nint(2u) = 1, 1, 3, 2.
  At(1, 4, true, false);
  MRUNVINI(4, 1, 1);
  const std::int32_t ints[4] = {1, 1, 3, 2};
  for (int r = 1; r <= 4; ++r) {
    At(r, 4, true, false);
    std::int32_t i = 0;
    MRUNVI(0, 1, 0, 1, 1, 0, 3, 1, 1, 1, 1, 3, 3.0, i, "n");
    EXPECT_EQ(i, ints[r - 1]) << r;
  }
  // Gaussian: one uniform draw discarded, then the truncated normal of the
  // generator with CLIP limited to 1..10; the value lies in A..B.
  struct Clip {
    double given, used;
  };
  for (const Clip& c : {Clip{0.5, 1.0}, Clip{20.0, 10.0}, Clip{3.0, 3.0}}) {
    SCOPED_TRACE(c.given);
    Reset();
    At(1, 2, true, false);
    MRUNVINI(2, 1, 12345);
    std::int32_t s = 12345;
    (void)RANDUNI(s);
    const double g = RANDGAUSS(s, c.used);
    double v = 0.0;
    MRUNVR(0, 1, 0, 1, 1, 0, 3, 1, 1, 3, -2.0, 6.0, c.given, v, "g");
    EXPECT_DOUBLE_EQ(v, -2.0 + (1.0 + g) / 2.0 * 8.0);
    EXPECT_GE(v, -2.0);
    EXPECT_LE(v, 6.0);
    EXPECT_EQ(MRUNSEED, s);
  }
  // MODE 2 keeps the caller's value; without an active set-up the
  // generators draw from seed 1.
  Reset();
  At(1, 1, true, false);
  double keep = 4.25;
  MRUNVR(0, 1, 0, 1, 1, 0, 3, 1, 1, 2, 0.0, 1.0, 3.0, keep, "k");
  EXPECT_EQ(keep, 4.25);
  double u = 0.0;
  MRUNVR(0, 1, 0, 2, 2, 0, 3, 1, 1, 1, 0.0, 10.0, 3.0, u, "u");
  EXPECT_DOUBLE_EQ(u, 10.0 * 16807.0 / 2147483647.0);
}

// ---- output recorders and the record ------------------------------------------------

// One run of three steps with no varied variable: output 1 starts the
// record. MODE 4 of integers forms x*x in 64 bits (50000^2 passes 2^31).
TEST_F(MultirunTest, RecordersOfOneRun) {
  struct Case {
    std::int32_t x;
    double delt;
    const char* want;  // the integral after three steps
  };
  for (const Case& c : {Case{100, 5e-5, "0"}, Case{200, 5e-5, "6"}, Case{50000, 1e-6, "7500"}}) {
    SCOPED_TRACE(c.x);
    Reset();
    DELT = c.delt;
    for (int step = 0; step < 3; ++step) {
      At(1, 1, step == 0, step == 2);
      MRUNOINI(0, 3, 2, "modes.dat");
      MRUNOI(0, 1, 0, 1, 0, 3, 2, 4, 1, c.x, "square");
      MRUNOC(0, 1, 0, 2, 0, 3, 2, 0, 1, std::complex<double>(3.0, 4.0), "z");
      MRUNOR(0, 1, 0, 3, 0, 3, 2, 1, 0, 7.0, "never");
    }
    const Lines f = File("modes.out");
    ASSERT_GE(f.size(), 12u);
    EXPECT_EQ(f[1], std::string("  Run #") + Blanks(13) + std::string("square") + Blanks(16) + std::string("z") + Blanks(31) + "never");
    // Integer field, complex field of 36, the real minimum never enabled.
    EXPECT_EQ(f[2], Blanks(4) + std::string("1") + Blanks(9) + Blanks(5 - static_cast<int>(std::string(c.want).size())) +
                        c.want + Blanks(12) + std::string("( 3.000000000    , 4.000000000    )") + Blanks(1) +
                        "0.1000000000E+31");
    EXPECT_EQ(f[4], "Statistical Summary Based on      1 Runs:");
    // The complex column counts as its magnitude; one run has no deviation.
    const std::vector<double> mean = Numbers(f[9], 11);
    ASSERT_EQ(mean.size(), 3u) << f[9];
    EXPECT_EQ(mean[1], 5.0);
    EXPECT_NE(f[10].find("NaN"), std::string::npos) << f[10];
    EXPECT_NE(f[11].find("NaN"), std::string::npos) << f[11];
    // Two divisions: a single value lands in the last.
    EXPECT_EQ(f[14], std::string("Probability Density Functions (%) for Variable 1, square") + Blanks(14));
    EXPECT_EQ(Numbers(f[18])[1], 100.0);
  }
}

TEST_F(MultirunTest, FileNames) {
  struct Case {
    std::int32_t rank;
    const char* name;
    const char* file;
  };
  for (const Case& c : {Case{0, "study.dat", "study.out"}, Case{12, "study.dat", "study_0012.out"},
                        Case{10000, "study", "study_A000.out"}, Case{0, "my runs", "my.out"}}) {
    SCOPED_TRACE(c.file);
    Reset();
    PROCRANK = c.rank;
    At(1, 1, true, true);
    MRUNOINI(1, 0, 3, c.name);
    double v = 0.0;
    MRUNVR(0, 1, 0, 1, 1, 0, 3, 1, 1, 0, 2.0, 0.0, 3.0, v, "v");
    EXPECT_TRUE(fs::exists(folder_.path() / c.file));
  }
}

// ---- extra-run recorders -------------------------------------------------------------

TEST_F(MultirunTest, RecorderTakesTenSlotsWhateverItsColumns) {
  const std::int32_t modes[11] = {};
  const double x[11] = {};
  for (std::int32_t n : {0, 2, 11}) {
    SCOPED_TRACE(n);
    Reset();
    test::SetUpStorage({{nd::STORF, 30}});
    At(1, 1, true, true);
    NSTORF = 1;
    MRUNXTRA(n, 7, 1, modes, x, "rec");
    EXPECT_EQ(NSTORF, 11);
    EXPECT_EQ(fs::exists(folder_.path() / "rec_07.out"), n == 2);
    fs::remove(folder_.path() / "rec_07.out");
  }
  // The unit only names the file; outside 0..99 the first step of the first
  // run stops.
  for (std::int32_t unit : {100, -1}) {
    Reset();
    test::SetUpStorage({{nd::STORF, 30}});
    At(1, 1, true, false);
    const test::Captured got = Capture([&] { MRUNXTRA(2, unit, 1, modes, x, "rec"); });
    EXPECT_EQ(got.lines, test::Concat({{" ***ERROR** Recording Unit number is out of range"},
                                       test::Banner("MRUNXTRA    ")}));
  }
  for (std::int32_t unit : {99, 5}) {
    Reset();
    test::SetUpStorage({{nd::STORF, 30}});
    At(1, 1, true, true);
    MRUNXTRA(1, unit, 1, modes, x, "a name of 15 c");
    EXPECT_TRUE(fs::exists(folder_.path() / (std::string("a name of 15_") + (unit == 99 ? "99" : "05") + ".out")));
  }
}

TEST_F(MultirunTest, RecorderModesAndLostFile) {
  test::SetUpStorage({{nd::STORF, 30}});
  DELT = 0.5;
  const std::int32_t modes[6] = {0, 1, 2, 3, 4, 9};
  // Run 1 of 2: steps with x = -3, then 2 (the second step not enabled).
  const double xs[2][6] = {{-3, -3, -3, -3, -3, -3}, {2, 2, 2, 2, 2, 2}};
  for (int run = 1; run <= 2; ++run) {
    for (int step = 0; step < 2; ++step) {
      At(run, 2, step == 0, step == 1);
      NSTORF = 1;
      if (run == 2 && step == 1) fs::remove(folder_.path() / "m_01.out");
      const test::Captured got = Capture([&] { MRUNXTRA(6, 1, step == 0 || run == 2 ? 1 : 0, modes, xs[step], "m"); });
      if (run == 2 && step == 1) {
        EXPECT_EQ(got.lines, (Lines{" ***WARN*** Output file seems to be deleted, recreating it"}));
      }
    }
  }
  // Run 1: only the first step enabled: -3, -3, -3, 3, 4.5, 0. Run 2 (both
  // steps): 2, -3, 2, 3, 4.5 + 2, 0. The recreated file has no header line.
  const Lines f = File("m_01.out");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].substr(0, 5), " Run#");
  EXPECT_EQ(Numbers(f[1]), (std::vector<double>{2, 2, -3, 2, 3, 6.5, 0}));
}

TEST_F(MultirunTest, Titles) {
  struct Step {
    std::int32_t slot;
    const char* title;
    bool warns;
  };
  const Step steps[] = {{1, "first", false},
                        {2, "a title of twenty ch", false},
                        {2, "   ", false},
                        {10, "last", false},
                        {11, "outside", true},
                        {-1, "outside", true}};
  ISFIRSTSTEP = true;
  std::string want(186, ' ');
  want.replace(0, 5, " Run#");
  for (const Step& s : steps) {
    const test::Captured got = Capture([&] { MRUNXTITLE(s.slot, s.title); });
    EXPECT_EQ(got.lines.size(), s.warns ? 1u : 0u);
    if (s.warns) {
      std::string want_line = " ***WARN*** Multiple run title slot out of range (0 to 10): ";
      want_line += std::to_string(s.slot);
      EXPECT_EQ(got.lines[0], want_line);
    }
  }
  want.replace(16, 5, "first");
  want.replace(33, 16, "a title of twent");
  want.replace(169, 4, "last");
  EXPECT_EQ(std::string(XTRATITLE.view()), want);
  MRUNXTITLE(0, "");
  EXPECT_EQ(std::string(XTRATITLE.trimmed()), " Run#");
}

// ---- statistics of record files --------------------------------------------------------

TEST_F(MultirunTest, RecordFileStatisticsCounts) {
  const std::string title = std::string(" Run#") + Blanks(11) + std::string("alpha") + Blanks(12) + "beta";
  auto file = [&](int records) {
    Lines l{" Multiple Run Output File", title};
    for (int r = 1; r <= records; ++r)
      l.push_back(std::string(" ") + Blanks(4) + std::to_string(r) + Blanks(10) + std::string("  ") + std::to_string(r) +
                  std::string(".000000000     ") + std::to_string(2 * r) + ".000000000    ");
    return l;
  };
  struct Case {
    const char* what;
    int runs, records, lastrunrep, ndiv;
    int counted;      // -1: no summary
    Lines messages;
  };
  const Case cases[] = {
      {"all five", 5, 5, 0, 4, 5, {}},
      {"last run repeats", 5, 5, 1, 4, 4, {}},
      {"one run counted", 2, 2, 1, 4, 1, {}},
      {"101 divisions", 3, 3, 0, 101, 3,
       {" ***WARN*** Number of probability density divisions out of range (1 to 100): 101; 100 used for stat_02.out"}},
      {"no division", 3, 3, 0, 0, 3,
       {" ***WARN*** Number of probability density divisions out of range (1 to 100): 0; 0 used for stat_02.out"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    Write("stat_02.out", file(c.records));
    At(c.runs, c.runs, false, true);
    MRUNXREP(c.lastrunrep);
    const test::Captured got = Capture([&] { MRUNXSTAT(1, 2, 2, c.ndiv, "stat"); });
    EXPECT_FALSE(got.stopped);
    EXPECT_EQ(got.lines, c.messages);
    const Lines f = File("stat_02.out");
    const std::size_t at = static_cast<std::size_t>(2 + c.records);
    ASSERT_GT(f.size(), at + 10);
    EXPECT_EQ(f[at + 1], std::string("Statistical Summary Based on ") + std::string(5, ' ') + std::to_string(c.counted) + " Runs:");
    EXPECT_EQ(f[at + 3], std::string("    alpha") + Blanks(12) + std::string("beta") + Blanks(13));
    const double n = c.counted;
    const std::vector<double> mean = Numbers(f[at + 6], 11);
    EXPECT_DOUBLE_EQ(mean[0], (n + 1) / 2);
    EXPECT_DOUBLE_EQ(mean[1], n + 1);
    // Only the columns after NFIX have a table.
    EXPECT_EQ(f[at + 11], std::string("Probability Density Functions (%) for Variable 1, beta") + Blanks(12));
    const int rows = std::clamp(c.ndiv, 0, 100);
    EXPECT_EQ(f.size(), at + 14 + static_cast<std::size_t>(rows));
    if (c.counted == 1) {
      EXPECT_NE(f[at + 7].find("NaN"), std::string::npos);
    }
  }
}

TEST_F(MultirunTest, StatisticsReadBackFails) {
  // Three runs, two records: the third cannot be read.
  Write("short_02.out", {" Multiple Run Output File", " Run#", "     1           1.0", "     2           2.0"});
  At(3, 3, false, true);
  const test::Captured got = Capture([] { MRUNXSTAT(0, 1, 2, 10, "short"); });
  EXPECT_EQ(got.lines, test::Concat({{" ***ERROR** Unable to write Multiple Run Statistics due to",
                                      " ***ERROR** an error during reading of multiple run output file!",
                                      " ***ERROR** File: short_02.out"},
                                     test::Banner("MRUNXSTAT   ")}));
  // Before the last step of the last run, or in a single run, nothing.
  At(1, 1, false, true);
  EXPECT_TRUE(Capture([] { MRUNXSTAT(0, 1, 2, 10, "short"); }).lines.empty());
}

// ---- merges ----------------------------------------------------------------------------

TEST_F(MultirunTest, ComponentFilesMerged) {
  const std::string title = std::string("  Run #") + Blanks(18) + std::string("x") + Blanks(16) + "y";
  const Lines p1{" Multiple Run Output File", title, Record(1, {"1.000000000", "2.000000000"}),
                 Record(2, {"2.000000000", "4.000000000"})};
  const Lines p2{" Multiple Run Output File", "  Run #   other titles", Record(1, {"3.000000000", "6.000000000"}),
                 Record(2, {"4.000000000", "8.000000000"}), "",
                 "The optimum occurred for run #      2 and has been repeated for the last run below:",
                 "  Run #", Record(3, {"4.000000000", "8.000000000"})};
  const Lines p3{" Multiple Run Output File", title, Record(1, {"5.000000000", "10.00000000"}),
                 Record(2, {"6.000000000", "12.00000000"}), "", "Statistical Summary Based on      2 Runs:"};
  Write("study_0001.out", p1);
  Write("study_0002.out", p2);
  Write("study_0003.out", p3);
  PROCRANK = NRANKS = 3;
  MRGCOMP = true;
  MRGCOMPNAME = "study";
  At(2, 2, false, true);
  MRUNOMRG();
  Lines want{" Multiple Run Output File", std::string("Rank#") + title};
  for (const Lines* p : {&p1, &p2, &p3})
    for (int k = 2; k <= 3; ++k) want.push_back((p == &p1 ? "0001" : p == &p2 ? "0002" : "0003") + Blanks(3) + (*p)[static_cast<std::size_t>(k)]);
  // Until its summary is written the merged file has a temporary name.
  EXPECT_EQ(File("study.out.part"), want);
  EXPECT_FALSE(fs::exists(folder_.path() / "study.out"));

  const test::Captured got = Capture([] { MRUNSTAT(1, 1, 2, 1, 3, 0, "study"); });
  EXPECT_FALSE(got.stopped) << got.all();
  EXPECT_TRUE(MRGCOMPSTAT);
  EXPECT_FALSE(fs::exists(folder_.path() / "study.out.part"));
  const Lines f = File("study.out");
  ASSERT_EQ(f.size(), 25u);
  EXPECT_EQ(f[9], "Statistical Summary Based on      6 Runs:");
  EXPECT_EQ(f[11], Blanks(4) + Blanks(16) + std::string("x") + Blanks(16) + "y");
  EXPECT_EQ(Numbers(f[14], 11), (std::vector<double>{3.5, 7}));
  EXPECT_EQ(f[19], std::string("Probability Density Functions (%) for Variable 1, ") + Blanks(19) + "y");
  // y = 2..12 in three divisions of 10/3: 2 and 4; 6 and 8; 10 and 12.
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(Numbers(f[static_cast<std::size_t>(22 + j)])[1], 100.0 / 3.0, 1e-8);
}

TEST_F(MultirunTest, RecorderFilesMergedWithoutTheRepeatedRun) {
  std::string title(186, ' ');
  title.replace(0, 5, " Run#");
  title.replace(16, 4, "gain");
  title.replace(33, 10, "peak value");
  for (int p = 1; p <= 2; ++p) {
    Lines l{" Multiple Run Output File", title};
    for (int r = 1; r <= 4; ++r)
      l.push_back(std::string(" ") + Blanks(4) + std::to_string(r) + Blanks(10) + std::string("  ") + std::to_string(p) + ".000000000     " +
                  std::to_string(r) + ".000000000    ");
    Write(std::string("gain_03_000") + std::to_string(p) + ".out", l);
  }
  PROCRANK = NRANKS = 2;
  MRGXTRA = true;
  MRUNXREP(1);
  At(4, 4, false, true);
  MRUNXMRG(3, "gain");
  const Lines f = File("gain_03.out.part");
  ASSERT_EQ(f.size(), 8u);
  EXPECT_EQ(f[1], std::string("Rank#  ") + std::string(trim_right(title)));
  EXPECT_EQ(f[2].substr(0, 10), "0001     1");
  EXPECT_EQ(f[7].substr(0, 10), "0002     3");

  MRUNSTAT(1, 0, 2, 3, 10, -1, "gain");
  const Lines s = File("gain_03.out");
  ASSERT_GE(s.size(), 12u);
  EXPECT_EQ(s[9], "Statistical Summary Based on      6 Runs:");
  EXPECT_EQ(s[11], std::string("    gain") + Blanks(13) + std::string("peak value") + Blanks(7));
  EXPECT_EQ(Numbers(s[14], 11), (std::vector<double>{1.5, 2}));
}

TEST_F(MultirunTest, MergeAndStatisticsRefusals) {
  Write("lost_0001.out", {" Multiple Run Output File", "  Run #", Record(1, {"1.000000000"})});
  PROCRANK = NRANKS = 2;
  MRGCOMP = true;
  MRGCOMPNAME = "lost";
  At(1, 1, false, true);
  const test::Captured missing = Capture([] { MRUNOMRG(); });
  EXPECT_EQ(missing.lines, test::Concat({{" ***ERROR** Unable to open multiple run file to merge: lost_0002.out",
                                          " ***ERROR** file not found",
                                          " ***ERROR** Merged multiple run file lost.out not written; an earlier "
                                          "file of that name is left as it was"},
                                         test::Banner("MRUNOMRG    ")}));
  // Nothing counted (the only run repeats an earlier one): a warning, no summary.
  Reset();
  Write("none_04.out", {" Multiple Run Output File", "Rank#   Run#", "0001    1   1.0"});
  PROCRANK = NRANKS = 1;
  MRGXTRA = true;
  MRUNXREP(1);
  At(1, 1, false, true);
  const test::Captured none = Capture([] { MRUNSTAT(1, 0, 1, 4, 10, -1, "none"); });
  EXPECT_EQ(none.lines, (Lines{" ***WARN*** No runs to summarise: statistics of none_04.out not written"}));
  EXPECT_EQ(File("none_04.out").size(), 3u);
  // A merged mode with nothing registered.
  Reset();
  At(1, 1, false, true);
  EXPECT_EQ(Capture([] { MRUNSTAT(1, 0, 1, 4, 10, -1, "none"); }).lines,
            (Lines{" Undefined Situation in Extra Run File Statistics"}));
}

// A process file that is missing, empty, cut inside a line, short of run
// records or without its header and title stops the merge with a message
// naming it; one whose records cannot be read stops its summary. The merged
// file never takes its name then: an earlier merged file stays as it was,
// byte for byte, and no part of the new one is left.
TEST_F(MultirunTest, MergeOfDamagedProcessFilesKeepsAnEarlierMergedFile) {
  const std::string title = std::string("  Run #") + Blanks(18) + "x";
  const std::string rec1 = Record(1, {"1.000000000"});
  const std::string rec2 = Record(2, {"2.000000000"});
  const std::string whole = " Multiple Run Output File\n" + title + "\n" + rec1 + "\n" + rec2 + "\n";
  const std::string xtitle = " Run#" + Blanks(11) + "gain";
  const std::string xrec1 = " " + Blanks(4) + "1" + Blanks(10) + "  1.000000000    ";
  const std::string xrec2 = " " + Blanks(4) + "2" + Blanks(10) + "  2.000000000    ";
  struct Case {
    const char* what;
    bool recorder;             // the files of an extra-run recorder
    const char* rank2;         // the process file of rank 2, none when null
    Lines message;             // the error lines before the banner
    const char* routine;
  };
  const std::string ours = "Merged multiple run file cmp.out not written; an earlier file of that name is left as it was";
  const std::string xours = "Merged multiple run file rec_05.out not written; an earlier file of that name is left as it was";
  const std::string cut = whole.substr(0, whole.size() - 5);
  const std::string short_of_one = " Multiple Run Output File\n" + title + "\n" + rec1 + "\n";
  const std::string records_only = rec1 + "\n" + rec2 + "\n";
  const std::string unreadable = " Multiple Run Output File\n" + title + "\n" + rec1 + "\n    2          two\n";
  const std::string xshort = " Multiple Run Output File\n" + xtitle + "\n" + xrec1 + "\n\nStatistical Summary\n";
  const Case cases[] = {
      {"missing", false, nullptr,
       {" ***ERROR** Unable to open multiple run file to merge: cmp_0002.out", " ***ERROR** file not found",
        " ***ERROR** " + ours},
       "MRUNOMRG    "},
      {"empty", false, "",
       {" ***ERROR** Multiple run file to merge is damaged: cmp_0002.out",
        " ***ERROR** it is empty or its last line is cut off", " ***ERROR** " + ours},
       "MRUNOMRG    "},
      {"cut inside its last record", false, cut.c_str(),
       {" ***ERROR** Multiple run file to merge is damaged: cmp_0002.out",
        " ***ERROR** it is empty or its last line is cut off", " ***ERROR** " + ours},
       "MRUNOMRG    "},
      {"cut after its first record", false, short_of_one.c_str(),
       {" ***ERROR** Multiple run file to merge is incomplete: cmp_0002.out",
        " ***ERROR** 1 run record found, 2 expected", " ***ERROR** " + ours},
       "MRUNOMRG    "},
      {"without header and title", false, records_only.c_str(),
       {" ***ERROR** Multiple run file to merge is damaged: cmp_0002.out",
        " ***ERROR** it has no header and title lines", " ***ERROR** " + ours},
       "MRUNOMRG    "},
      {"a record that cannot be read", false, unreadable.c_str(),
       {" ***ERROR** Unable to write Multiple Run Statistics due to",
        " ***ERROR** an error during reading of multiple run output file!", " ***ERROR** File: cmp.out"},
       "MRUNSTAT    "},
      {"recorder file short of a record", true, xshort.c_str(),
       {" ***ERROR** Multiple run file to merge is incomplete: rec_05_0002.out",
        " ***ERROR** 1 run record found, 2 expected", " ***ERROR** " + xours},
       "MRUNXMRG    "},
  };
  const std::string earlier = " Multiple Run Output File\nRank#  the merged file of an earlier study\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    const std::string merged = c.recorder ? "rec_05.out" : "cmp.out";
    for (const auto& e : fs::directory_iterator(folder_.path())) fs::remove(e.path());
    folder_.Write(merged, earlier);
    if (c.recorder) {
      Write("rec_05_0001.out", {" Multiple Run Output File", xtitle, xrec1, xrec2});
      if (c.rank2 != nullptr) folder_.Write("rec_05_0002.out", c.rank2);
    } else {
      folder_.Write("cmp_0001.out", whole);
      if (c.rank2 != nullptr) folder_.Write("cmp_0002.out", c.rank2);
    }
    PROCRANK = NRANKS = 2;
    At(2, 2, false, true);
    if (c.recorder) {
      MRGXTRA = true;
    } else {
      MRGCOMP = true;
      MRGCOMPNAME = "cmp";
    }
    const test::Captured got = Capture([&] {
      if (c.recorder) {
        MRUNXMRG(5, "rec");
        MRUNSTAT(1, 0, 1, 5, 10, -1, "rec");
      } else {
        MRUNOMRG();
        MRUNSTAT(1, 0, 1, 1, 3, 0, "cmp");
      }
    });
    EXPECT_TRUE(got.stopped);
    EXPECT_EQ(got.lines, test::Concat({c.message, test::Banner(c.routine)}));
    EXPECT_EQ(test::ReadText(folder_.path() / merged), earlier);
    EXPECT_FALSE(fs::exists(folder_.path() / (merged + ".part")));
  }
}

// Runs WORK with its console output caught in CONSOLE and the files it
// writes limited to LIMIT bytes, SIGXFSZ ignored as the engine ignores it;
// true when WORK ended in a fatal stop.
bool StopsUnderFileLimit(rlim_t limit, std::ostringstream& console, const std::function<void()>& work) {
  rlimit old{};
  if (getrlimit(RLIMIT_FSIZE, &old) != 0) {
    ADD_FAILURE() << "getrlimit";
    return false;
  }
  auto* const was = std::signal(SIGXFSZ, SIG_IGN);
  bool stopped = false;
  {
    ConsoleRedirect to(nullptr, &console);
    rlimit small = old;
    small.rlim_cur = limit;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    try {
      work();
    } catch (const FatalStop&) {
      stopped = true;
    }
    setrlimit(RLIMIT_FSIZE, &old);
  }
  std::signal(SIGXFSZ, was);
  return stopped;
}

// A record file that meets a file size limit (as "ulimit -f" sets it) when
// a run's record is added: the message names it with the reason, and the
// file keeps the whole records of the earlier runs, byte for byte; a file
// of the first run, which holds nothing else, is not left behind.
TEST_F(MultirunTest, RecordFilePastAFileSizeLimitKeepsItsWholeRecords) {
  struct Case {
    const char* what;
    int run;         // the run whose record does not fit
    int earlier;     // records of earlier runs already in the file
    rlim_t room;     // bytes the file may grow by
  };
  const Case cases[] = {
      {"a later run's record", 3, 2, 10},
      {"the first run's file", 1, 0, 30},
  };
  const std::int32_t modes[1] = {0};
  const double x[1] = {1.5};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    test::SetUpStorage({{nd::STORF, 30}});
    std::string before;
    if (c.earlier > 0) {
      before = " Multiple Run Output File\n" + std::string(XTRATITLE.view()) + "\n";
      for (int r = 1; r <= c.earlier; ++r) before += " " + Blanks(4) + std::to_string(r) + Blanks(11) + "1.500000000\n";
      folder_.Write("lim_02.out", before);
    } else {
      fs::remove(folder_.path() / "lim_02.out");
    }
    At(c.run, 4, true, true);
    NSTORF = 1;
    std::ostringstream console;
    EXPECT_TRUE(StopsUnderFileLimit(before.size() + c.room, console, [&] { MRUNXTRA(1, 2, 1, modes, x, "lim"); }));
    EXPECT_NE(console.str().find(" ***ERROR** Unable to write multiple run record file: lim_02.out\n"
                                 " ***ERROR** file size limit exceeded\n"),
              std::string::npos)
        << console.str();
    if (c.earlier > 0) {
      EXPECT_EQ(test::ReadText(folder_.path() / "lim_02.out"), before);
    } else {
      EXPECT_FALSE(fs::exists(folder_.path() / "lim_02.out"));
    }
  }
}

// The summary of a record file after the last run does not fit under a
// file size limit: the message names the file, and the part of the summary
// written is taken out again, leaving the records as they were.
TEST_F(MultirunTest, RecordFileSummaryPastAFileSizeLimitIsTakenOut) {
  const Lines records{" Multiple Run Output File", " Run#" + Blanks(11) + "gain", "     1           1.0",
                      "     2           2.0", "     3           3.0"};
  Write("sum_04.out", records);
  const std::string before = test::ReadText(folder_.path() / "sum_04.out");
  At(3, 3, false, true);
  std::ostringstream console;
  EXPECT_TRUE(StopsUnderFileLimit(before.size() + 100, console, [&] { MRUNXSTAT(0, 1, 4, 10, "sum"); }));
  EXPECT_NE(console.str().find(" ***ERROR** Unable to write multiple run statistics to: sum_04.out\n"
                               " ***ERROR** file size limit exceeded\n"),
            std::string::npos)
      << console.str();
  EXPECT_EQ(test::ReadText(folder_.path() / "sum_04.out"), before);
}

TEST_F(MultirunTest, RegistrationOfRecorderFiles) {
  test::SetUpStorage({{nd::STORF, 30}});
  PROCRANK = NRANKS = 2;
  const std::int32_t modes[1] = {0};
  const double x[1] = {1.0};
  At(1, 2, true, true);
  // The same recorder twice, then 100 others: the 101st file is not merged.
  const test::Captured got = Capture([&] {
    for (int k = 0; k <= 101; ++k) {
      NSTORF = 1;
      std::string name = "r";
      name += std::to_string(k == 0 ? 0 : k - 1);
      MRUNXTRA(1, 1, 1, modes, x, name);
    }
  });
  EXPECT_TRUE(MRGXTRA);
  EXPECT_EQ(NXTRAFILES, 100);
  EXPECT_EQ(std::string(XTRAFILES[100].name.trimmed()), "r99");
  EXPECT_EQ(got.lines, (Lines{" ***WARN*** More than 100 extra-run record files to merge (101): r100_01 is not merged"}));
}

TEST_F(MultirunTest, FilesThatCannotBeWritten) {
  fs::create_directory(folder_.path() / "blocked.out");
  fs::create_directory(folder_.path() / "blocked_07.out");
  At(1, 1, true, true);
  const test::Captured ini = Capture([] { MRUNOINI(1, 1, 3, "blocked"); });
  EXPECT_EQ(ini.lines, test::Concat({{" ***ERROR** Unable to create multiple run output file: blocked.out",
                                      " ***ERROR** is a folder"},
                                     test::Banner("MRUNOINI    ")}));
  Reset();
  test::SetUpStorage({{nd::STORF, 30}});
  At(1, 1, true, true);
  const std::int32_t modes[1] = {0};
  const double x[1] = {1.0};
  const test::Captured rec = Capture([&] { MRUNXTRA(1, 7, 1, modes, x, "blocked"); });
  ASSERT_GE(rec.lines.size(), 5u);
  EXPECT_EQ(rec.lines[0], " ***ERROR** Unable to create multiple run record file: blocked_07.out");
  EXPECT_EQ(test::Concat({{rec.lines.end() - 4, rec.lines.end()}}), test::Banner("MRUNXTRA    "));
}

}  // namespace
}  // namespace kalvo
