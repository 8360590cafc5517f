// The induction machine on terminal voltages imposed from a stiff source:
// started from standstill against a load it settles at the slip and torque
// of its equivalent circuit; at an imposed speed its torque is the
// circuit's at that slip. Also the first-step branches and harmonic rows,
// the subtransient conductance from its definition, the saturation factor
// on hand-worked curves, the start-up ramp, the angle wrap and the checks.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "../network/net_test_util.hpp"
#include "controls/accessors.hpp"
#include "machines/induction_machine.hpp"

namespace kalvo::nettest {
namespace {

constexpr double kPi = std::numbers::pi;
using cd = std::complex<double>;

struct Im {
  std::int32_t count = 0;
  double s = 1.0, v = 4.16, wb = 2.0 * kPi * 60.0, j = 0.2, d = 0.0, a = 1.0, rdamp = 0.0, kdamp = 0.0;
  std::array<double, 5> r{0.01, 0.05, 0.0, 0.0, 0.0};
  std::array<double, 12> p{3.0, 0.1, 0.1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::array<double, 10> lx{0.0, 1.0, -1.0}, ly{0.0, 1.0, -1.0}, mx{0.0, 1.0, -1.0}, my{0.0, 1.0, -1.0};
};

// Equivalent circuit, RMS per unit at 1 pu voltage and base frequency:
// torque and stator current at slip s (one rotor circuit).
struct Circuit {
  double r1, x1, xm, r2, x2;
  cd stator(double s) const {
    const cd zr(r2 / s, x2);
    const cd zm(0.0, xm);
    return 1.0 / (cd(r1, x1) + zm * zr / (zm + zr));
  }
  double torque(double s) const {
    const cd i1 = stator(s);
    const cd i2 = i1 * cd(0.0, xm) / (cd(r2 / s, x2 + xm));
    return std::norm(i2) * r2 / s;
  }
  // Slip below the pull-out slip at which the torque is t.
  double slip_for(double t) const {
    double lo = 1e-9, hi = r2 / std::hypot(r1, x1 + x2);
    for (int k = 0; k < 200; ++k) {
      const double mid = 0.5 * (lo + hi);
      (torque(mid) < t ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
  }
};

class InductionMachine : public NetworkTest {
 protected:
  // Stator branches 1..3, damping 4..6, rotor 7..9, rotor damping 10..12,
  // all switched but the branch ordinary (0: none).
  void Init(double delt, std::int32_t ordinary = 0) {
    begin_case({.nodes = 6, .branches = 16, .stor = 400}, delt);
    for (int b = 1; b <= 12; ++b) {
      const std::int32_t node = (b <= 6 ? 0 : 3) + (b - 1) % 3 + 1;
      add_branch(1, {.from = node, .to = 0, .r = 1e6, .switched = b != ordinary});
    }
    end_case();
  }
  void Check(const Im& m, bool b = false, std::int32_t rotsat = 0) {
    NRTCF = NRTCI = NRTCL = 1;
    if (b)
      INDUCMC2_CHK(m.count, rotsat, m.s, m.v, m.wb, m.j, m.d, m.a, m.rdamp, m.kdamp, m.r.data(), m.p.data(),
                   m.lx.data(), m.ly.data(), m.mx.data(), m.my.data());
    else
      INDUCMC_CHK(m.count, m.s, m.v, m.wb, m.j, m.d, m.a, m.rdamp, m.kdamp, m.r.data(), m.p.data(), m.lx.data(),
                  m.ly.data(), m.mx.data(), m.my.data());
  }
  // One step of variant A on a squirrel cage (or with the rotor branches).
  void Step(int n, double delt, double win, std::int32_t mode, double tm, bool wound = false) {
    TIME = n * delt;
    ISINITSTEP = n == 1;
    NRTCF = NRTCI = NRTCL = 1;
    NEXC = 0;
    const std::int32_t r1 = wound ? 7 : 0, r2 = wound ? 8 : 0, r3 = wound ? 9 : 0;
    const std::int32_t q1 = wound ? 10 : 0, q2 = wound ? 11 : 0, q3 = wound ? 12 : 0;
    INDUCMC_RUN(1, 1, 2, 3, 4, 5, 6, r1, r2, r3, q1, q2, q3, win, mode, tm);
  }
  // Rated balanced stator voltages at the instant t (peak phase kV).
  static void Source(const Im& m, double t) {
    const double vm = std::sqrt(2.0) * m.v / std::sqrt(3.0);
    for (int k = 0; k < 3; ++k) VNODE(k + 1, 1) = vm * std::cos(m.wb * t - k * 2.0 * kPi / 3.0);
  }
  static double S(int k) { return STOR(k); }
};

TEST_F(InductionMachine, StartUpReachesEquivalentCircuitSlip) {
  const double delt = 50e-6;
  Init(delt);
  Im m;
  m.d = 0.05;
  const double tm = 0.5;
  Check(m);
  const Circuit c{m.r[0], m.p[1], m.p[0], m.r[1], m.p[2]};
  const int steps = static_cast<int>(std::lround(1.2 / delt));
  double slowest = 1.0;
  for (int n = 1; n <= steps; ++n) {
    Source(m, (n - 1) * delt);
    Step(n, delt, 0.0, 0, tm);
    if (n == steps / 10) slowest = S(23);
  }
  EXPECT_LT(slowest, 0.9);  // it did start from standstill
  // Steady state: Te = Tm + D w, w = 1 - s.
  double s = 0.02;
  for (int k = 0; k < 50; ++k) s = c.slip_for(tm + m.d * (1.0 - s));
  const double w = S(23);
  EXPECT_NEAR(1.0 - w, s, 0.001 * s);
  EXPECT_NEAR(S(61), tm + m.d * w, 1e-5);
  EXPECT_EQ(S(71), w);
  EXPECT_EQ(S(70), tm);
  const double i1 = std::hypot(S(12), S(17));  // peak per unit
  EXPECT_NEAR(i1, std::sqrt(2.0) * std::abs(c.stator(s)), 0.002 * i1);
  // The network sees the phase current: the branch current equals it.
  const double th = S(24);
  const double ia = S(12) * std::cos(th) + S(17) * std::sin(th) + S(22);
  const double ib = m.s / 3.0 * std::sqrt(3.0) / m.v;
  EXPECT_NEAR(CCBR(1, 1) + GEQ(1, 1) * BRVOLT(1, 1), ia * ib, 1e-12);
}

TEST_F(InductionMachine, ImposedSpeedTorqueOfTheCircuit) {
  const double delt = 50e-6;
  Init(delt);
  Im m;
  m.d = 0.1;
  m.count = 0;
  Check(m);
  const Circuit c{m.r[0], m.p[1], m.p[0], m.r[1], m.p[2]};
  const double win = 0.97;
  const int steps = static_cast<int>(std::lround(0.5 / delt));
  for (int n = 1; n <= steps; ++n) {
    Source(m, (n - 1) * delt);
    Step(n, delt, win, 1, 0.0);
  }
  EXPECT_EQ(S(23), win);
  EXPECT_NEAR(S(61), c.torque(0.03), 0.002 * c.torque(0.03));
  // Mode 1: the mechanical torque that holds the speed.
  EXPECT_DOUBLE_EQ(S(70), S(61) - win * m.d);

  // Mode 2 does not seed the speed and reports the given torque.
  Init(delt);
  Check(m);
  STOR(23) = 0.0;
  Source(m, 0.0);
  Step(1, delt, 0.8, 2, 0.33);
  EXPECT_EQ(S(71), 0.8);
  EXPECT_EQ(S(70), 0.33);
}

// X'' = P2 + 1 / (1/P1 + sum 1/Yj), Yj the leakage of rotor circuit j with
// its mutual leakage to every other rotor circuit.
TEST_F(InductionMachine, SubtransientConductanceAndFirstStep) {
  const double delt = 50e-6;
  Init(delt);
  struct Row {
    std::int32_t count;
    double x2;
  };
  const std::array<double, 12> p{3.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.01, 0.02, 0.03, 0.04, 0.05, 0.06};
  const Row rows[] = {
      {0, 0.1 + 1.0 / (1.0 / 3.0 + 1.0 / 0.2)},
      {1, 0.1 + 1.0 / (1.0 / 3.0 + 1.0 / 0.21 + 1.0 / 0.31)},
      {3, 0.1 + 1.0 / (1.0 / 3.0 + 1.0 / (0.2 + 0.06) + 1.0 / (0.3 + 0.01 + 0.04 + 0.05) +
                       1.0 / (0.4 + 0.02 + 0.04 + 0.06) + 1.0 / (0.5 + 0.03 + 0.05 + 0.06))},
  };
  Im m;
  m.p = p;
  const double zb = m.v * m.v / m.s;
  for (const Row& row : rows) {
    m.count = row.count;
    Check(m);
    EXPECT_TRUE(near_rel(RTCF(1 + 22), delt * m.wb / (2.0 * zb * row.x2), 1e-12)) << row.count;
    EXPECT_EQ(RTCI(1), row.count + 2);
  }
  // Count 3 on the first step: branches, damping and harmonic rows of a
  // wound rotor with turns ratio 2.
  m.a = 2.0;
  m.rdamp = 50.0;
  m.kdamp = 8.0;
  Check(m);
  EXPECT_EQ(NRTCF, 68);
  EXPECT_EQ(NRTCI, 2);
  NHARM = 0;
  Source(m, 0.0);
  Step(1, delt, 1.0, 1, 0.0, true);
  EXPECT_EQ(NEXC, 77);
  EXPECT_EQ(NRTCF, 68);
  const double g2 = RTCF(23);
  EXPECT_EQ(GEQ(2, 1), g2);
  EXPECT_TRUE(DEFRDBR(2, 1));
  EXPECT_TRUE(near_rel(GEQ(8, 1), delt * m.wb / (2.0 * (zb / 4.0) * 0.2), 1e-12));
  EXPECT_TRUE(near_rel(BRANCH_R(5, 1), 50.0 * zb, 1e-12));
  EXPECT_TRUE(near_rel(BRANCH_R(11, 1), 50.0 * zb / 4.0, 1e-12));
  // r c = kdamp DELT on both sides.
  EXPECT_TRUE(near_rel(BRANCH_R(5, 1) * BRANCH_C(5, 1), 8.0 * delt, 1e-12));
  EXPECT_TRUE(near_rel(BRANCH_R(11, 1) * BRANCH_C(11, 1), 8.0 * delt, 1e-12));
  // Stator rows, rotor rows (9 and 12 each), then the damping rows of
  // RC_BRANCH.
  ASSERT_EQ(NHARM, 18);
  const int brs[6] = {1, 2, 3, 7, 8, 9};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(IHARM(2 * k + 1, 1), 9);
    EXPECT_EQ(IHARM(2 * k + 1, 2), brs[k]);
    EXPECT_EQ(IHARM(2 * k + 2, 1), 12);
    EXPECT_EQ(IHARM(2 * k + 2, 2), IEF(brs[k], 1));
    EXPECT_EQ(RHARM(2 * k + 2, 3), -1.0);
  }
  EXPECT_TRUE(near_rel(RHARM(2, 1), 0.01 * zb, 1e-12));
  EXPECT_TRUE(near_rel(RHARM(2, 2), delt / (2.0 * g2), 1e-12));
  EXPECT_TRUE(near_rel(RHARM(8, 1), 0.05 * zb, 1e-12));
  // P3 / (wb vf Ib) = P3 Zb / wb: the rotor leakage inductance.
  EXPECT_TRUE(near_rel(RHARM(8, 2), 0.2 * zb / m.wb, 1e-12));
  // Rotor current sources of the three terminals sum to zero.
  EXPECT_NEAR(CCBR(7, 1) + CCBR(8, 1) + CCBR(9, 1), 0.0, 1e-12);
}

TEST_F(InductionMachine, RotorDampingWithoutRotorBranch) {
  Init(50e-6);
  Im m;
  m.rdamp = 10.0;
  m.kdamp = 5.0;
  Check(m);
  ISINITSTEP = true;
  NRTCF = NRTCI = 1;
  NEXC = 0;
  INDUCMC_RUN(1, 1, 2, 3, 4, 5, 6, 0, 0, 0, 10, 0, 0, 1.0, 1, 0.0);
  EXPECT_TRUE(DEFRDBR(10, 1));
  EXPECT_EQ(GEQ(10, 1), 0.0);
  EXPECT_FALSE(DEFRDBR(11, 1));
  EXPECT_EQ(NHARM, 6 + 3 + 1);  // stator pairs, stator damping, rotor damping
}

// Saturation factor: the curve over its first straight line.
TEST_F(InductionMachine, SaturationFactor) {
  Init(50e-6);
  NRTCF = 5;
  auto curve = [](std::vector<std::array<double, 2>> pts) {
    for (int k = 0; k < 10; ++k) {
      RTCF(5 + 23 + 2 * k) = k < static_cast<int>(pts.size()) ? pts[k][0] : -1.0;
      RTCF(5 + 24 + 2 * k) = k < static_cast<int>(pts.size()) ? pts[k][1] : -1.0;
    }
  };
  struct Row {
    double x, k;
  };
  ISINITSTEP = true;
  curve({{0, 0}, {1.0, 2.0}, {2.0, 3.0}, {4.0, 4.0}});
  // Slope 2 at first; then 1, then 0.5 (extended beyond the last point).
  for (const Row& r : {Row{0.5, 1.0}, Row{1.0, 1.0}, Row{1.5, 2.5 / 3.0}, Row{3.0, 3.5 / 6.0},
                       Row{6.0, 5.0 / 12.0}}) {
    double k = 0.0;
    INDUCMC_SAT(r.x, k, 23);
    EXPECT_DOUBLE_EQ(k, r.k) << r.x;
  }
  curve({{0, 0}, {1.0, 2.0}});
  double k = 0.0;
  INDUCMC_SAT(9.0, k, 23);
  EXPECT_EQ(k, 1.0);
  curve({{0, 0}});
  INDUCMC_SAT(9.0, k, 23);
  EXPECT_EQ(k, 1.0);

  const std::vector<std::vector<std::array<double, 2>>> bad = {
      {{0.0, 0.1}, {1.0, 2.0}},
      {{0.0, 0.0}, {1.0, 2.0}, {1.0, 3.0}},
      {{0.0, 0.0}, {1.0, 2.0}, {2.0, 2.0}},
      {},
  };
  for (const auto& pts : bad) {
    Init(50e-6);  // a fatal stop releases the storage
    NRTCF = 5;
    ISINITSTEP = true;
    curve(pts);
    Stop s = capture_stop([] {
      double kk = 0.0;
      INDUCMC_SAT(1.5, kk, 23);
    });
    EXPECT_TRUE(s.stopped);
    EXPECT_TRUE(s.has("ERROR in saturation data")) << s.out;
  }
  // Not checked after the first step.
  Init(50e-6);
  NRTCF = 5;
  curve(bad[0]);
  ISINITSTEP = false;
  Stop s = capture_stop([] {
    double kk = 0.0;
    INDUCMC_SAT(1.5, kk, 23);
  });
  EXPECT_FALSE(s.stopped);
}

// Magnetizing saturation lowers the magnetizing reactance in use: the
// no-load current at imposed synchronous speed is that of the saturated
// reactance.
TEST_F(InductionMachine, MagnetizingSaturationAtNoLoad) {
  const double delt = 50e-6;
  Init(delt);
  Im m;
  // Linear up to 0.2 pu RMS, then half the slope.
  m.mx = {0.0, 0.2, 10.0, -1.0};
  m.my = {0.0, 0.2, 5.1, -1.0};
  Check(m);
  const int steps = static_cast<int>(std::lround(0.5 / delt));
  for (int n = 1; n <= steps; ++n) {
    Source(m, (n - 1) * delt);
    Step(n, delt, 1.0, 1, 0.0);
  }
  // At no load I = V / (X1 + Xm K) with K = (0.2 + (I - 0.2) 0.5) / I.
  double i = 0.3;
  for (int k = 0; k < 100; ++k) {
    const double kf = (0.2 + (i - 0.2) * 0.5) / i;
    i = 1.0 / std::hypot(m.r[0], m.p[1] + m.p[0] * kf);
  }
  const double irms = std::hypot(S(12), S(17)) / std::sqrt(2.0);
  EXPECT_NEAR(irms, i, 0.005 * i);
  EXPECT_NEAR(S(63), (0.2 + (i - 0.2) * 0.5) / i, 0.005);
}

TEST_F(InductionMachine, RampAndAngleWrap) {
  const double delt = 50e-6;
  Init(delt);
  Im m;
  Check(m);
  Source(m, 0.0);
  for (int n = 1; n <= 20; ++n) Step(n, delt, 1.0, 1, 0.0);
  const double rho = 20 * delt / (3.0 / 60.0);
  const double th = S(24);
  const double ia = S(12) * std::cos(th) + S(17) * std::sin(th) + S(22);
  const double ib = m.s / 3.0 * std::sqrt(3.0) / m.v;
  EXPECT_NEAR(CCBR(1, 1) + GEQ(1, 1) * BRVOLT(1, 1), ia * ib * rho, 1e-12);

  for (const double a0 : {6.3, -6.3}) {
    STOR(24) = a0;
    STOR(23) = 0.0;
    Step(21, delt, 0.0, 2, 0.0);
    EXPECT_DOUBLE_EQ(S(24), a0 > 0 ? 6.3 - 6.283185307179586 : -6.3 + 6.283185307179586);
  }
}

TEST_F(InductionMachine, DataChecks) {
  Init(50e-6);
  Im m;
  m.v = 0.0005;
  Stop s = capture_stop([&] { Check(m); });
  EXPECT_TRUE(s.stopped);
  EXPECT_TRUE(s.has("***ERROR** Unrealistic rated voltage")) << s.out;
  EXPECT_TRUE(s.has("INDUCMC")) << s.out;
  Init(50e-6);
  Im c;
  c.count = 4;
  Stop s2 = capture_stop([&] { Check(c, true, 2); });
  EXPECT_TRUE(s2.stopped);
  EXPECT_TRUE(s2.has("must be 0 to 3, not 4")) << s2.out;
  // Speed from the torques without an inertia.
  Init(50e-6);
  Im z;
  z.j = 0.0;
  Check(z);
  Stop s3 = capture_stop([&] { Step(1, 50e-6, 0.0, 0, 0.0); });
  EXPECT_TRUE(s3.stopped);
  EXPECT_TRUE(s3.has("inertia J must be positive")) << s3.out;
}

// Every branch whose conductance the machine sets must be a switched one;
// an unused rotor branch may be anything.
TEST_F(InductionMachine, BranchesThatMustBeSwitched) {
  struct Row {
    std::int32_t ordinary;
    bool wound;
    const char* text;  // nullptr: runs
  };
  const Row rows[] = {
      {2, false, "INDUCMC: stator branch 2 of subsystem 1 is not a switched branch"},
      {5, false, "INDUCMC: damping branch 5 of subsystem 1 is not a switched branch"},
      {8, true, "INDUCMC: rotor branch 8 of subsystem 1 is not a switched branch"},
      {11, true, "INDUCMC: rotor damping branch 11 of subsystem 1 is not a switched branch"},
      {8, false, nullptr},
  };
  Im m;
  m.rdamp = 50.0;
  m.kdamp = 10.0;
  for (const Row& row : rows) {
    Init(50e-6, row.ordinary);
    Check(m);
    Source(m, 0.0);
    Stop s = capture_stop([&] { Step(1, 50e-6, 1.0, 1, 0.0, row.wound); });
    if (row.text == nullptr) {
      EXPECT_FALSE(s.stopped) << s.out;
      continue;
    }
    EXPECT_TRUE(s.stopped) << row.text;
    EXPECT_TRUE(s.has(row.text)) << s.out;
  }
}

}  // namespace
}  // namespace kalvo::nettest
