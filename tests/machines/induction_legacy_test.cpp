// The older induction machine that reads its own data lines and couples at
// node level: started from standstill on imposed terminal voltages it
// settles at the slip of its equivalent circuit; its first step stamps the
// damping elements and lists its nodes; the rotor injections sum to zero;
// a bad curve stops the run with the four console lines.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <numbers>
#include <string>

#include "../network/net_test_util.hpp"
#include "include/fnames.hpp"
#include "input/data_lines.hpp"
#include "machines/induction_machine.hpp"
#include "tests/common/case_run.hpp"

namespace kalvo::nettest {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kV = 4.16;  // kV line to line
constexpr double kS = 1.0;   // MVA
const std::string kLinear = "0 0 1 1 -1 -1 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";

class InductionLegacy : public NetworkTest {
 protected:
  void TearDown() override {
    input::close_input_units();
    NetworkTest::TearDown();
  }
  // The data file of each test in a folder of its own: the tests of the
  // folder may run at the same time.
  test::ScratchFolder folder_;
  void Init(double delt, const std::string& leak = kLinear) {
    begin_case({.nodes = 8, .branches = 2, .stor = 300}, delt);
    add_branch(1, {.from = 1, .to = 0, .r = 1e6});
    end_case();
    std::ofstream("im_legacy.dta") << "! machine\n0.01 0.05 0 0 0\n3.0 0.1 0.1 0 0 0 0 0 0 0 0 0\n"
                                   << "1.0 4.16 376.99111843077515\n0.2 0.05 2.0\n"
                                   << kLinear << leak;
    DATAFNAME = "im_legacy.dta";
    OPENFILE();
  }
  static void Step(int n, double delt, std::int32_t nn, std::int32_t mode, double win, double tm,
                   std::int32_t ra = 0, std::int32_t rb = 0, std::int32_t rc = 0) {
    TIME = n * delt;
    ISINITSTEP = n == 1;
    NEXC = 0;
    NSTORF = 1;
    CNORTON.fill(0.0);
    GNORTON.fill(0.0);
    const double vm = std::sqrt(2.0) * kV / std::sqrt(3.0);
    for (int k = 0; k < 3; ++k)
      VNODE(k + 1, 1) = vm * std::cos(376.99111843077515 * (n - 1) * delt - k * 2.0 * kPi / 3.0);
    INDUCMC(1, 1, 2, 3, nn, ra, rb, rc, win, mode, tm, 0);
  }
};

TEST_F(InductionLegacy, StartUpReachesEquivalentCircuitSlip) {
  const double delt = 50e-6;
  Init(delt);
  const double tm = 0.5, d = 0.05;
  const int steps = static_cast<int>(std::lround(1.2 / delt));
  for (int n = 1; n <= steps; ++n) Step(n, delt, 0, 0, 0.0, tm);
  using cdbl = std::complex<double>;
  const auto torque = [](double s) {
    const cdbl zr(0.05 / s, 0.1), zm(0.0, 3.0);
    const cdbl i1 = 1.0 / (cdbl(0.01, 0.1) + zm * zr / (zm + zr));
    return std::norm(i1 * zm / (zm + zr)) * 0.05 / s;
  };
  double slip = 0.02;
  for (int it = 0; it < 60; ++it) {
    double lo = 1e-9, hi = 0.2;
    for (int k = 0; k < 200; ++k) {
      const double mid = 0.5 * (lo + hi);
      (torque(mid) < tm + d * (1.0 - slip) ? lo : hi) = mid;
    }
    slip = 0.5 * (lo + hi);
  }
  EXPECT_NEAR(1.0 - STOR(43), slip, 0.001 * slip);
  EXPECT_EQ(STOR(137), STOR(43));
  EXPECT_EQ(NEXC, 140);
  EXPECT_EQ(NSTORF, 12);
  // The injection at a phase node: G'' V - h - i Ib (ramp over).
  const double th = STOR(44);
  const double ia = STOR(32) * std::cos(th) + STOR(37) * std::sin(th) + STOR(42);
  const double ib = kS / (3.0 * kV / std::sqrt(3.0));
  EXPECT_NEAR(CNORTON(1, 1), STOR(85) * VNODE(1, 1) - STORF(4) - ia * ib, 1e-12);
  EXPECT_EQ(GNORTON(1, 1), STOR(85));
}

TEST_F(InductionLegacy, FirstStepWithNeutralAndRotor) {
  const double delt = 50e-6;
  Init(delt);
  const GmView gm = GETGM(1);
  const double before = gm(1, 4);
  Step(1, delt, 4, 1, 1.0, 0.0, 5, 6, 7);
  const double vph = kV / std::sqrt(3.0);
  const double zb = 3.0 * vph * vph / kS;
  const double zr = zb / 4.0;
  EXPECT_DOUBLE_EQ(STORF(1), 1.0 / (21.0 * zb));
  EXPECT_EQ(STORF(3), 0.9047619047619048);
  EXPECT_DOUBLE_EQ(STORF(7), 1.0 / (21.0 * zr));
  // Damping between each winding and the star point; rotor to ground.
  EXPECT_DOUBLE_EQ(gm(1, 4) - before, 1.0 / (21.0 * zb));
  EXPECT_DOUBLE_EQ(gm(4, 2), 1.0 / (21.0 * zb));
  EXPECT_DOUBLE_EQ(gm(5, 5), 1.0 / (21.0 * zr));
  for (int k : {1, 2, 3, 4, 5, 6, 7}) EXPECT_TRUE(ISNORTON(k, 1)) << k;
  // Rows: three stator nodes, three rotor nodes, the star point.
  ASSERT_EQ(NHARM, 7);
  EXPECT_EQ(IHARM(7, 1), 0);
  EXPECT_EQ(IHARM(7, 2), 4);
  EXPECT_DOUBLE_EQ(RHARM(7, 1), zb);
  EXPECT_DOUBLE_EQ(RHARM(4, 1), 0.1 * zb / 376.99111843077515);
  // X'' = P2 + 1 / (1/P1 + 1/P3).
  const double x2 = 0.1 + 1.0 / (1.0 / 3.0 + 1.0 / 0.1);
  EXPECT_TRUE(near_rel(STOR(85), delt * 376.99111843077515 / (2.0 * zb * x2), 1e-12));
  EXPECT_TRUE(near_rel(GNORTON(4, 1), 1.0 / zb, 1e-12));
  // The rotor injections sum to zero.
  EXPECT_NEAR(CNORTON(5, 1) + CNORTON(6, 1) + CNORTON(7, 1), 0.0, 1e-15);
  EXPECT_EQ(STOR(43), 1.0);
}

TEST_F(InductionLegacy, BadCurveStops) {
  Init(50e-6, "0 0.1 1 1 -1 -1 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
  Stop s = capture_stop([] { Step(1, 50e-6, 0, 1, 1.0, 0.0); });
  EXPECT_TRUE(s.stopped);
  for (const char* line : {"ERROR in saturation data", "First point need to be 0,0 and Second point",
                           "should be in the unsaturated region", "Points should be entered in ascending order."})
    EXPECT_TRUE(s.has(line)) << s.out;
  EXPECT_TRUE(s.has("INDUCMC")) << s.out;
}

}  // namespace
}  // namespace kalvo::nettest
