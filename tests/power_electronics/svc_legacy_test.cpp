// The legacy compensator that reads its transformer and branch data from
// the data file: its boxed warnings, the lower triangle of its inductance
// matrix, its node-level injections, and the same internal states as the
// current form when both are given the same transformer and voltages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../common/console_capture.hpp"
#include "../network/net_test_util.hpp"
#include "include/fnames.hpp"
#include "input/data_lines.hpp"
#include "power_electronics/svc.hpp"
#include "run/pointers.hpp"
#include "tests/common/case_run.hpp"

namespace kalvo::nettest {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kDelt = 50e-6;

// The ratings of the examples, and the coil inductances that the current
// form derives from them.
constexpr double kSmva = 100.0, kV1 = 230.0, kV2 = 13.8, kIm = 0.5, kF = 60.0;
constexpr double kX12 = 0.1, kX13 = 0.12, kX23 = 0.05;

struct Coils {
  double L[9][9] = {};
};

Coils FromRatings() {
  const double w = kTwoPi * kF, sph = kSmva / 3.0;
  const double vp1 = kV1 * 0.577350269189626, vp2 = kV2 * 0.577350269189626;
  const double lm1 = vp1 * vp1 / (0.01 * kIm * w * sph);
  const double lm2 = vp2 * vp2 / (0.01 * kIm * w * sph);
  const double lm3 = kV2 * kV2 / (0.01 * kIm * w * sph);
  const double zb1 = vp1 * vp1 / sph, zb2 = vp2 * vp2 / sph;
  const double m12 = (1.0 - kX12 * zb1 / (2.0 * w * lm1)) * std::sqrt(lm1 * lm2);
  const double m13 = (1.0 - kX13 * zb1 / (2.0 * w * lm1)) * std::sqrt(lm1 * lm3);
  const double m23 = (1.0 - kX23 * zb2 / (2.0 * w * lm2)) * std::sqrt(lm2 * lm3);
  Coils c;
  for (int k = 0; k < 3; ++k) {
    c.L[k][k] = lm1;
    c.L[k + 3][k + 3] = lm3;
    c.L[k + 6][k + 6] = lm2;
    c.L[k][k + 3] = c.L[k + 3][k] = m13;
    c.L[k][k + 6] = c.L[k + 6][k] = m12;
    c.L[k + 3][k + 6] = c.L[k + 6][k + 3] = m23;
  }
  return c;
}

std::string Num(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

// Stage capacitance and residual capacitance (microfarad) of the ratings
// with QL = QC = 100 MVAr, NCAP 4, QC0 1 MVAr.
double Cst() { return 1.0 / (6e-6 * kV2 * kV2 * kTwoPi * kF * 4 * (kX12 / kSmva + 1.0 / 100.0)); }
double C0() { return 1.0 / (6e-6 * kV2 * kV2 * kTwoPi * kF * 4 * (kX12 / kSmva + 1.0 / 1.0)); }
double Ltcr() { return (1.0 / 100.0 - kX12 / kSmva) * (6.0 * kV2 * kV2 / (kTwoPi * kF)); }

// The eleven data lines (with comment lines between), the upper triangle
// written or left 0.
std::string Lines(const Coils& c, bool lower_only, const std::string& ncap = "4", const std::string& nc0 = "2") {
  std::string t = "! compensator transformer\n";
  for (int r = 0; r < 9; ++r) {
    for (int k = 0; k < 9; ++k) {
      t += Num(lower_only && k > r ? 0.0 : c.L[r][k]);
      t += k < 8 ? " " : "\n";
    }
    if (r == 4) t += "C a comment between the rows\n";
  }
  t += Num(Ltcr()) + ", 1000.0, 0.1, 0.01, 1e6\n";
  t += Num(Cst()) + " 1e5 " + ncap + " " + nc0 + " " + Num(C0()) + "\n";
  return t;
}

class SvcLegacy : public NetworkTest {
 protected:
  std::int32_t cmd = 0, dir = 0, target = 0, enable = 1, fmode = 0;
  double alpha = 1.2;

  void TearDown() override {
    input::close_input_units();
    NetworkTest::TearDown();
  }
  // The data file of each test in a folder of its own: the tests of the
  // folder may run at the same time.
  test::ScratchFolder folder_;
  // Terminal branches 1-3 and damping branches 4-6 of the current form on
  // buses 1-3; the legacy form on the same buses.
  void Init(const std::string& lines) {
    begin_case({.nodes = 3, .branches = 6, .stor = 1000}, kDelt);
    for (int k = 1; k <= 3; ++k) add_branch(1, {.from = 0, .to = k, .switched = true});
    for (int k = 1; k <= 3; ++k) add_branch(1, {.from = k, .to = 0, .r = 1e6});
    end_case();
    std::ofstream("svc_legacy.dta") << lines;
    DATAFNAME = "svc_legacy.dta";
    OPENFILE();
  }
  void Voltages(std::int32_t n) {
    const double vpk = kV1 * std::sqrt(2.0 / 3.0);
    for (int k = 0; k < 3; ++k)
      VNODE(k + 1, 1) = vpk * std::sin(kTwoPi * kF * (n - 1) * kDelt + 0.3 - k * kTwoPi / 3.0);
  }
  void Legacy(double gsh = 0.0, double npar = 1.0) {
    SVC_LEGACY(1, 1, 2, 3, alpha, cmd, enable, dir, target, fmode, 20.0, 200.0, 4, 4, kSmva, kV1, kF, 0.3, 10.0,
               gsh, 1.0, npar);
  }
  // Step n of the legacy form alone (its slice from STOR(1)).
  void LegacyStep(std::int32_t n, double gsh = 0.0, double npar = 1.0) {
    RESET_POINTERS_FULL();
    ISINITSTEP = n == 1;
    TIME = n * kDelt;
    CNORTON.fill(0.0);
    GNORTON.fill(0.0);
    Voltages(n);
    Legacy(gsh, npar);
  }
};

TEST_F(SvcLegacy, BoxedWarnings) {
  Init(Lines(FromRatings(), false, "11", "12"));
  Stop s = capture_stop([&] { LegacyStep(1); });
  ASSERT_FALSE(s.stopped) << s.out;
  const std::vector<std::string> first = {
      " ***************************************************",
      " * WARNING   WARNING   WARNING   WARNING   WARNING *",
      " * ------------------------------------------------*",
      " * The maximum number of capacitor stages entered  *",
      " * in the eleventh line of SVC data in DATAFILE    *",
      " * cannot be greater then 10. Thus, NCAP=10 is set.*",
      " ***************************************************",
      " ***************************************************",
      " * WARNING   WARNING   WARNING   WARNING   WARNING *",
      " * ------------------------------------------------*",
      " * The initial number of capacitor stages entered  *",
      " * in the eleventh line of SVC data in DATAFILE    *",
      " * can not be greater then the number of capacitor *",
      " * stages NCAP, thus NC0=NCAP is set.              *",
      " ***************************************************",
  };
  EXPECT_EQ(test::SplitLines(s.out), first);
  EXPECT_EQ(STOR(2 + 374), 10.0);
  EXPECT_EQ(target, 10);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(STOR(2 + 255 + k), 10.0);
  // Ten stages of the stage capacitance given, in farad.
  EXPECT_TRUE(near_rel(STOR(2 + 261), 10.0 * std::stod(Num(Cst())) * 1e-6, 1e-14));
  EXPECT_EQ(NEXC, 389);
  // Read once: the next step prints nothing.
  s = capture_stop([&] { LegacyStep(2); });
  EXPECT_EQ(s.out, "");

  // Eleven stages with two in service: the first box alone.
  input::close_input_units();
  SetUp();
  Init(Lines(FromRatings(), false, "11", "2"));
  s = capture_stop([&] { LegacyStep(1); });
  EXPECT_EQ(test::SplitLines(s.out), std::vector<std::string>(first.begin(), first.begin() + 7));
  EXPECT_EQ(target, 2);
  EXPECT_EQ(STOR(2 + 374), 10.0);
}

// Only the lower triangle of the matrix counts.
TEST_F(SvcLegacy, LowerTriangleGivesTheSameModel) {
  std::vector<double> full, lower;
  for (bool lower_only : {false, true}) {
    SetUp();
    Init(Lines(FromRatings(), lower_only));
    std::vector<double>& out = lower_only ? lower : full;
    for (std::int32_t n = 1; n <= 400; ++n) {
      LegacyStep(n);
      for (int k = 1; k <= 3; ++k) out.push_back(CNORTON(k, 1));
    }
    for (int k = 1; k <= 389; ++k) out.push_back(STOR(k));
    input::close_input_units();
  }
  ASSERT_EQ(full.size(), lower.size());
  for (std::size_t k = 0; k < full.size(); ++k) ASSERT_EQ(full[k], lower[k]) << "value " << k;
  // The primary currents flow.
  EXPECT_GT(std::fabs(STOR(2 + 14)) + std::fabs(STOR(2 + 15)), 1e-3);
}

// Blocked: the nodes still take the compensating and damping conductances
// and the compensating current only.
TEST_F(SvcLegacy, BlockedInjections) {
  Init(Lines(FromRatings(), false));
  enable = 0;
  for (std::int32_t n = 1; n <= 3; ++n) LegacyStep(n, 0.002, 2.0);
  // 5 DELT (6.28 FREQ) SMVA / V1^2, and a 7 V1^2/SMVA resistor with a
  // capacitor of ten steps' time constant under the trapezoidal rule.
  const double gcl = 5.0 * kDelt * (6.28 * kF) * kSmva / (kV1 * kV1);
  const double gd = 1.0 / (7.0 * kV1 * kV1 / kSmva * 1.05);
  for (int k = 1; k <= 3; ++k) EXPECT_TRUE(near_rel(GNORTON(k, 1), (gcl + 0.002) * 2.0 + gd, 1e-13));
  EXPECT_TRUE(ISNORTON(1, 1));
  EXPECT_TRUE(ISNORTON(3, 1));
  // The injection is the compensating current of the predicted voltage.
  const double vpk = kV1 * std::sqrt(2.0 / 3.0);
  for (int k = 0; k < 3; ++k) {
    const double vr = vpk * std::sin(kTwoPi * kF * 3 * kDelt + 0.3 - k * kTwoPi / 3.0);
    EXPECT_NEAR(CNORTON(k + 1, 1), gcl * vr * 2.0, 1e-3 * gcl * vpk * 2.0);
  }
  for (int s : {1, 2, 3, 4, 5, 6, 31, 32, 33, 34, 35, 36}) EXPECT_EQ(STOR(2 + s), 0.0);
  // One harmonic row: the shunt on the three nodes.
  ASSERT_EQ(NHARM, 1);
  EXPECT_EQ(IHARM(1, 1), 6);
  EXPECT_EQ(IHARM(1, 4), 3);
  EXPECT_DOUBLE_EQ(RHARM(1, 2), 1.0 / (0.002 * 2.0));
  // LLK: X13 on the primary base, per unit in parallel.
  EXPECT_TRUE(near_rel(RHARM(1, 1), kX13 * kV1 * kV1 / kSmva / (kTwoPi * kF) / 2.0, 1e-9));
}

// Given the transformer that the current form derives from its ratings and
// the same voltages, the legacy form holds the same internal states step
// by step, stage switching included.
TEST_F(SvcLegacy, SameStatesAsTheCurrentForm) {
  Init(Lines(FromRatings(), false));
  std::int32_t cmd2 = 0, dir2 = 0, target2 = 0;
  const std::int32_t states[] = {14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 29, 44, 45, 50, 53, 54};
  double worst = 0.0;
  for (std::int32_t n = 1; n <= 1500; ++n) {
    if (n == 1) {
      RESET_POINTERS_FULL();
      ISINITSTEP = true;
      std::int32_t ncap = 4, nc0 = 2;
      SVC(1, 1, 2, 3, 4, 5, 6, kSmva, kV1, kV2, kIm, kIm, kIm, kF, kX12, kX13, kX23, 100.0, 100.0, 1.0, 1000.0, 0.1,
          0.01, 1e6, 1e5, ncap, nc0, 20.0, 200.0, 4, 4, 0.3, 10.0, 0.0, 1.0, 1.0);
    }
    RESET_POINTERS_FULL();
    ISINITSTEP = n == 1;
    TIME = n * kDelt;
    Voltages(n);
    if (n == 700) cmd = cmd2 = 1;
    SVC_RUN(1, 1, 2, 3, alpha, cmd2, enable, dir2, target2, fmode);
    ASSERT_EQ(NEXC, 241);
    Legacy();
    EXPECT_EQ(dir, dir2);
    EXPECT_EQ(target, target2);
    for (std::int32_t s : states) {
      const double a = STOR(2 + s), b = STOR(241 + 2 + s);
      worst = std::max(worst, std::fabs(a - b) / std::max(1e-3, std::fabs(a)));
    }
  }
  EXPECT_EQ(target, 3);
  EXPECT_EQ(dir, 0);
  EXPECT_LT(worst, 1e-9);
  EXPECT_GT(std::fabs(STOR(2 + 23)), 0.1);  // the reactors conduct
}

TEST_F(SvcLegacy, BadData) {
  struct Row {
    std::string lines;
    std::string text;
    std::string by = "SVC_LEGACY";
  };
  Coils singular;  // a primary coil coupled to nothing and of no inductance
  singular = FromRatings();
  for (int k = 0; k < 9; ++k) singular.L[0][k] = singular.L[k][0] = 0.0;
  std::string short_file = Lines(FromRatings(), false);
  short_file = short_file.substr(0, short_file.rfind('\n', short_file.size() - 2) + 1);
  const Row rows[] = {
      {Lines(singular, false), "SVC_LEGACY: the coil inductance matrix of the data lines is singular"},
      {short_file, "End_Of_File while reading data file svc_legacy.dta", "RDCMNT"},
      {Lines(FromRatings(), false, "x"), "SVC_LEGACY: data line 11 of 11: Error while reading data"},
      {Lines(FromRatings(), false, "0"), "SVC_LEGACY: data line 11 needs CST and RDIS greater than zero, NCAP"},
      {Lines(FromRatings(), false, "4", "-1"), "SVC_LEGACY: data line 11 needs"},
      {std::string(Lines(FromRatings(), false)).replace(Lines(FromRatings(), false).find(", 1e6"), 5, ", 0.01"),
       "SVC_LEGACY: data line 10 needs LTCR, CSNUB and RON greater than zero and ROFF greater than RON"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    SetUp();
    Init(r.lines);
    const Stop s = capture_stop([&] { LegacyStep(1); });
    EXPECT_TRUE(s.stopped);
    EXPECT_TRUE(s.has(r.text)) << s.out;
    EXPECT_TRUE(s.has("ERROR: Abnormal termination of KALVO by " + r.by));
    input::close_input_units();
  }
  // A node outside the subsystem.
  SetUp();
  Init(Lines(FromRatings(), false));
  RESET_POINTERS_FULL();
  ISINITSTEP = true;
  const Stop s = capture_stop([&] {
    SVC_LEGACY(1, 1, 2, 4, alpha, cmd, enable, dir, target, fmode, 20.0, 200.0, 4, 4, kSmva, kV1, kF, 0.3, 10.0,
               0.0, 1.0, 1.0);
  });
  EXPECT_TRUE(s.stopped);
  EXPECT_TRUE(s.has("SVC_LEGACY: node 4 is not a node of subsystem 1"));
}

}  // namespace
}  // namespace kalvo::nettest
