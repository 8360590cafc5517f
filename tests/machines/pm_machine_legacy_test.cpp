// The older permanent-magnet machine that reads its own data lines: at
// imposed synchronous speed on imposed terminal voltages its node-level
// injections carry the phasor steady-state currents; a node 0 leaves its
// phase out; bad data stops the run with a plain console line.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <string>

#include "../network/net_test_util.hpp"
#include "include/fnames.hpp"
#include "input/data_lines.hpp"
#include "machines/pm_machine.hpp"
#include "tests/common/case_run.hpp"

namespace kalvo::nettest {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kV = 13.8, kS = 10.0, kF = 60.0;

class PmLegacy : public NetworkTest {
 protected:
  void TearDown() override {
    input::close_input_units();
    NetworkTest::TearDown();
  }
  // The data file of each test in a folder of its own: the tests of the
  // folder may run at the same time.
  test::ScratchFolder folder_;
  // The case with its data lines waiting on the next input unit.
  void Init(double delt, const std::string& lines) {
    begin_case({.nodes = 4, .branches = 8, .stor = 200}, delt);
    // Three branches, then the damping branches 4..6.
    for (int k = 1; k <= 3; ++k) add_branch(1, {.from = k, .to = 0, .r = 1e6, .switched = true});
    for (int k = 1; k <= 3; ++k) add_branch(1, {.from = k, .to = 0, .r = 1e6, .switched = true});
    end_case();
    std::ofstream("pm_legacy.dta") << lines;
    DATAFNAME = "pm_legacy.dta";
    OPENFILE();
  }
  static std::string Lines(double xmd, double rn) {
    const double ib = kS / (std::sqrt(3.0) * kV);
    std::string t = "! machine data\n";
    t += std::to_string(kV) + " " + std::to_string(ib) + " " + std::to_string(2.0 * kPi * kF) + "\n";
    t += "1.0 0.6 " + std::to_string(xmd) + " 0.5 1.0 0.6 0.1\n";
    t += "C a comment line\n0.02 0.05 0.05\n1.4142135623730951\n" + std::to_string(rn) + "\n0.0 0.0\n";
    return t;
  }
};

TEST_F(PmLegacy, NodeInjectionsAtSynchronousSpeed) {
  const double delt = 5e-6;
  // A very large Norton resistance: the injection is the machine current.
  Init(delt, Lines(0.9, 1e12));
  const double vb = kV / std::sqrt(3.0);
  const double wb = std::stod(std::to_string(2.0 * kPi * kF));
  const double ib = std::stod(std::to_string(kS / (std::sqrt(3.0) * kV)));
  const double vm_pu = std::sqrt(2.0) * 1.02;
  const double alpha = -kPi / 2.0 + 0.3;
  const double e = std::sqrt(2.0), xd = 1.0, xq = 0.6, ra = 0.02;
  const double vd = -vm_pu * std::cos(alpha), vq = -vm_pu * std::sin(alpha);
  const double det = ra * ra + xd * xq;
  const double id = (ra * vd + xq * (vq - e)) / det;
  const double iq = (ra * (vq - e) - xd * vd) / det;
  const std::int32_t nodes[3] = {1, 2, 3};
  const int steps = static_cast<int>(std::lround(0.3 / delt));
  const int cycle = static_cast<int>(std::lround(1.0 / (kF * delt)));
  double worst = 0.0;
  for (int n = 1; n <= steps; ++n) {
    TIME = n * delt;
    ISINITSTEP = n == 1;
    NSTORF = 1;
    CNORTON.fill(0.0);
    GNORTON.fill(0.0);
    for (int k = 0; k < 3; ++k)
      VNODE(k + 1, 1) = vm_pu * vb * std::cos(wb * (TIME - delt) + alpha - k * 2.0 * kPi / 3.0);
    double te = 0.0;
    PM_MACHINE(1, nodes, 4, 5, 6, 1.0, te);
    if (n == 1) {
      EXPECT_EQ(NSTORF, 31);
      EXPECT_TRUE(ISNORTON(2, 1));
      ASSERT_EQ(NHARM, 6);  // three damping branches, three terminals
      EXPECT_EQ(IHARM(4, 1), 1);
      EXPECT_EQ(IHARM(4, 2), 1);
      EXPECT_TRUE(near_rel(RHARM(4, 1), kV / (ib * wb), 1e-12));
      EXPECT_TRUE(DEFRDBR(4, 1));  // Rdamp 0: no conductance
    }
    if (n <= steps - cycle) continue;
    const double th = wb * TIME;
    for (int k = 0; k < 3; ++k) {
      const double sh = k * 2.0 * kPi / 3.0;
      const double expected = ib * (id * std::cos(th - kPi - sh) + iq * std::cos(th - kPi / 2.0 - sh));
      worst = std::max(worst, std::fabs(-CNORTON(k + 1, 1) - expected));
    }
    EXPECT_DOUBLE_EQ(GNORTON(1, 1), 1e-12);
  }
  EXPECT_LT(worst, 0.01 * std::hypot(id, iq) * ib);
}

TEST_F(PmLegacy, UnconnectedPhase) {
  Init(50e-6, Lines(0.9, 100.0));
  const std::int32_t nodes[3] = {1, 2, 0};
  VNODE(1, 1) = 5.0;
  VNODE(3, 1) = 7.0;
  ISINITSTEP = true;
  NSTORF = 1;
  double te = 0.0;
  PM_MACHINE(1, nodes, 4, 5, 6, 1.0, te);
  EXPECT_FALSE(ISNORTON(3, 1));
  EXPECT_EQ(CNORTON(3, 1), 0.0);
  EXPECT_EQ(GNORTON(3, 1), 0.0);
  EXPECT_DOUBLE_EQ(GNORTON(1, 1), 0.01);
  EXPECT_EQ(NHARM, 5);
}

TEST_F(PmLegacy, BadData) {
  struct Row {
    std::string lines;
    std::string text;
  };
  const Row rows[] = {
      {Lines(1.0, 100.0), "Unrealistic D axis data"},  // Xd Xkd - Xmd^2 = 0
      {Lines(0.9, 0.0), "Norton resistance Rn must be positive, not 0"},
      {Lines(0.9, -10.0), "Norton resistance Rn must be positive, not -10"},
      {"13.8 0.4 377\n1.0 0.6 0.9 0.5 1.0 0.6 0.1\nBRANCHES:\n", "data line 3 of 6 is missing"},
      {"13.8 0.4 377\n1.0 0.6 abc 0.5 1.0 0.6 0.1\n", "data line 2 of 6: Error while reading data"},
  };
  const std::int32_t nodes[3] = {1, 2, 3};
  for (const Row& row : rows) {
    Init(50e-6, row.lines);
    ISINITSTEP = true;
    NSTORF = 1;
    Stop s = capture_stop([&] {
      double te = 0.0;
      PM_MACHINE(1, nodes, 4, 5, 6, 1.0, te);
    });
    EXPECT_TRUE(s.stopped) << row.text;
    EXPECT_TRUE(s.has(row.text)) << s.out;
    EXPECT_TRUE(s.has("PM_MACHINE")) << s.out;
    input::close_input_units();
  }
}

}  // namespace
}  // namespace kalvo::nettest
