// The permanent-magnet machine on terminal voltages imposed from a stiff
// three-phase source: steady-state currents and torque against the phasor
// solution of the machine equations, the terminal power against torque
// plus stator loss, the speed of the inertia model against its closed form,
// the branches and harmonic rows of the first step, and the data checks.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "../network/net_test_util.hpp"
#include "controls/accessors.hpp"
#include "include/s1.hpp"
#include "machines/pm_machine.hpp"

namespace kalvo::nettest {
namespace {

constexpr double kPi = std::numbers::pi;

struct Machine {
  double v = 13.8, s = 10.0, f = 60.0;
  double xd = 1.0, xq = 0.6, xkd = 1.0, xkq = 0.6, xl = 0.1;
  double ra = 0.02, rkd = 0.05, rkq = 0.05, e0 = 1.0;
  double rn = 0.0, rdamp = 0.0, tdamp = 0.0;
  double d = 0.0, tj = 1.0;
  double vb() const { return v / std::sqrt(3.0); }
  double ib() const { return s / (std::sqrt(3.0) * v); }
  double wb() const { return 2.0 * kPi * f; }
};

class PmMachine : public NetworkTest {
 protected:
  // Norton branches 1..3 and damping branches 4..6, terminal to ground,
  // switched branches (the second pair's Norton branches may be ordinary
  // ones: norton_switched false); branch 7 between two terminals for the
  // matrix stamp.
  void Init(double delt, bool norton_switched = true, bool damping_switched = true) {
    begin_case({.nodes = 4, .branches = 8, .stor = 200}, delt);
    for (int k = 1; k <= 3; ++k) add_branch(1, {.from = k, .to = 0, .r = 1e6, .switched = norton_switched});
    for (int k = 1; k <= 3; ++k) add_branch(1, {.from = k, .to = 0, .r = 1e6, .switched = damping_switched});
    add_branch(1, {.from = 1, .to = 2, .r = 1e6});
    end_case();
  }
  void Check(const Machine& m, bool second) {
    NRTCF = 1;
    if (second)
      PM_MACHINE2_CHK(m.v, m.s, m.f, m.xd, m.xq, m.xkd, m.xkq, m.xl, m.ra, m.rkd, m.rkq, m.e0, m.rn, m.rdamp,
                      m.tdamp, m.d, m.tj);
    else
      PM_MACHINE_CHK(m.v, m.s, m.f, m.xd, m.xq, m.xkd, m.xkq, m.xl, m.ra, m.rkd, m.rkq, m.e0, m.rn, m.rdamp,
                     m.tdamp);
  }
  // Terminal voltages of a balanced source, peak vm kV, phase a at angle
  // wb t + alpha.
  static void Source(double vm, double w, double t, double alpha) {
    for (int k = 0; k < 3; ++k) VNODE(k + 1, 1) = vm * std::cos(w * t + alpha - k * 2.0 * kPi / 3.0);
  }
};

// Steady state at synchronous speed, motor convention (currents into the
// machine): vd = Ra id - Xq iq, vq = Ra iq + Xd id + E, dampers idle. The
// d axis of the model lies at rotor angle theta - pi.
TEST_F(PmMachine, SynchronousSpeedMatchesPhasorSolution) {
  const double delt = 5e-6;
  Init(delt);
  Machine m;
  for (bool second : {false, true}) {
    NHARM = 0;
    for (int k = 1; k <= 200; ++k) STORF(k) = 0.0;
    Check(m, second);
    const double e = std::sqrt(2.0) * m.e0;
    const double vm_pu = std::sqrt(2.0) * 1.02;
    const double alpha = -kPi / 2.0 + 0.3;
    const double vd = -vm_pu * std::cos(alpha);
    const double vq = -vm_pu * std::sin(alpha);
    const double det = m.ra * m.ra + m.xd * m.xq;
    const double id = (m.ra * vd + m.xq * (vq - e)) / det;
    const double iq = (m.ra * (vq - e) - m.xd * vd) / det;
    const double te_expected = 0.5 * ((m.xd * id + e) * iq - m.xq * iq * id);
    const double ipeak = std::hypot(id, iq) * m.ib();

    const int steps = static_cast<int>(std::lround(0.4 / delt));
    const int cycle = static_cast<int>(std::lround(1.0 / (m.f * delt)));
    double worst = 0.0, worst_te = 0.0, worst_p = 0.0;
    for (int n = 1; n <= steps; ++n) {
      TIME = n * delt;
      ISINITSTEP = n == 1;
      Source(vm_pu * m.vb(), m.wb(), TIME - delt, alpha);
      NRTCF = 1;
      NSTORF = 1;
      double te = 0.0;
      if (second) {
        PM_MACHINE2_RUN(1, 1, 2, 3, 4, 5, 6, 1, 1.0, 0.0);
        te = STORF(13);
      } else {
        PM_MACHINE_RUN(1, 1, 2, 3, 4, 5, 6, 1.0, te);
      }
      if (n <= steps - cycle) continue;
      const double th = m.wb() * TIME;
      double p = 0.0, loss = 0.0;
      for (int k = 0; k < 3; ++k) {
        const double sh = k * 2.0 * kPi / 3.0;
        const double expected =
            m.ib() * (id * std::cos(th - kPi - sh) + iq * std::cos(th - kPi / 2.0 - sh));
        const double i = CCBR(k + 1, 1) + GEQ(k + 1, 1) * BRVOLT(1, k + 1);
        worst = std::max(worst, std::fabs(i - expected));
        const double v = vm_pu * m.vb() * std::cos(th + alpha - sh);
        p += v * i;
        loss += i * i * m.ra * m.vb() / m.ib();
      }
      worst_te = std::max(worst_te, std::fabs(te - te_expected));
      // Power into the terminals = air-gap power + stator loss (per unit on S).
      worst_p = std::max(worst_p, std::fabs(p / m.s - (te + loss / m.s)));
    }
    EXPECT_LT(worst, 0.01 * ipeak) << "pair " << (second ? 2 : 1);
    EXPECT_LT(worst_te, 0.01 * std::fabs(te_expected));
    EXPECT_LT(worst_p, 0.002 * std::fabs(te_expected));
    EXPECT_GT(std::fabs(te_expected), 0.1);
  }
}

// First step: Norton and damping branches and the rows of the harmonic table
// in each pair's order; the second pair also brings the conductance matrix
// up to the new Norton conductance.
TEST_F(PmMachine, BranchesOfTheFirstStep) {
  const double delt = 50e-6;
  Init(delt);
  Machine m;
  m.rn = 20.0;
  m.rdamp = 100.0;
  m.tdamp = 10.0;
  Check(m, false);
  ISINITSTEP = true;
  NRTCF = 1;
  NSTORF = 1;
  double te = 0.0;
  PM_MACHINE_RUN(1, 1, 2, 3, 4, 5, 6, 1.0, te);
  EXPECT_EQ(NRTCF, 38);
  EXPECT_EQ(NSTORF, 11);
  EXPECT_DOUBLE_EQ(GEQ(1, 1), 1.0 / 20.0);
  EXPECT_TRUE(DEFRDBR(1, 1));
  EXPECT_EQ(BRANCH_R(1, 1), 1.0);
  // Damping: 100 pu of Zb = 13.8^2 / 10 ohm, capacitance from 10 steps.
  const double zb = 13.8 * 13.8 / 10.0;
  const double rd = 100.0 * zb;
  const double cd = 1e6 * delt * 10.0 / rd;
  EXPECT_TRUE(near_rel(BRANCH_R(4, 1), rd, 1e-12));
  EXPECT_TRUE(near_rel(BRANCH_C(4, 1), cd * 1e-6, 1e-12));
  ASSERT_EQ(NHARM, 9);
  const int kinds1[9][2] = {{9, 1}, {9, 2}, {9, 3}, {9, 4}, {9, 5}, {9, 6}, {1, 1}, {1, 2}, {1, 3}};
  for (int r = 0; r < 9; ++r) {
    EXPECT_EQ(IHARM(r + 1, 1), kinds1[r][0]) << r;
    EXPECT_EQ(IHARM(r + 1, 2), kinds1[r][1]) << r;
    EXPECT_EQ(IHARM(r + 1, 8), 1);
  }
  // Kind 1: the reactance Xd in ohms over wb, i.e. sqrt 3 Xd Vb / (Ib wb).
  EXPECT_TRUE(near_rel(RHARM(7, 1), std::sqrt(3.0) * zb / (2.0 * kPi * 60.0), 1e-12));
  EXPECT_EQ(IHARM(7, 3), 0);

  // Second pair: rn per unit of the rating's impedance; matrix changed by
  // the new conductance less the data-file one, on ordinary branches.
  Init(delt, false);
  const GmView gm = GETGM(1);
  const double before = gm(1, 1);
  m.rn = 2.0;
  Check(m, true);
  ISINITSTEP = true;
  NRTCF = 1;
  NSTORF = 1;
  PM_MACHINE2_RUN(1, 1, 2, 3, 4, 5, 6, 1, 1.0, 0.0);
  EXPECT_EQ(NRTCF, 40);
  EXPECT_EQ(NSTORF, 14);
  EXPECT_DOUBLE_EQ(GEQ(2, 1), 1.0 / (2.0 * zb));
  EXPECT_TRUE(near_rel(gm(1, 1), before + 1.0 / (2.0 * zb) - 1e-6, 1e-12));
  EXPECT_EQ(STORF(11), 1.0);  // speed set in mode 1
  ASSERT_EQ(NHARM, 9);
  const int kinds2[9][2] = {{9, 4}, {9, 5}, {9, 6}, {9, 1}, {1, 1}, {9, 2}, {1, 2}, {9, 3}, {1, 3}};
  for (int r = 0; r < 9; ++r) {
    EXPECT_EQ(IHARM(r + 1, 1), kinds2[r][0]) << r;
    EXPECT_EQ(IHARM(r + 1, 2), kinds2[r][1]) << r;
  }
}

// Mode 0 on a machine without magnet and without terminal voltage: no
// current, no electrical torque, so TJ dw/dt = -Tm - D w from rest:
// w = -Tm / D (1 - exp(-D t / TJ)).
TEST_F(PmMachine, SpeedFromTorques) {
  const double delt = 1e-4;
  Init(delt);
  Machine m;
  m.e0 = 0.0;
  m.d = 2.0;
  m.tj = 0.5;
  Check(m, true);
  const double tm = -0.8;  // a driving torque
  const int steps = 5000;
  for (int n = 1; n <= steps; ++n) {
    ISINITSTEP = n == 1;
    TIME = n * delt;
    NRTCF = 1;
    NSTORF = 1;
    PM_MACHINE2_RUN(1, 1, 2, 3, 4, 5, 6, 0, 0.0, tm);
  }
  const double t = steps * delt;
  EXPECT_TRUE(near_rel(STORF(11), -tm / m.d * (1.0 - std::exp(-m.d * t / m.tj)), 1e-3));
  EXPECT_EQ(STORF(13), 0.0);

  // D = 0, no stored acceleration, Tm equal to the stored torque: the speed
  // holds for the call.
  STORF(11) = 0.7;
  STORF(12) = 0.0;
  STORF(13) = 0.25;
  NRTCF = 1;
  NSTORF = 1;
  ISINITSTEP = false;
  RTCF(39) = 0.0;  // D
  PM_MACHINE2_RUN(1, 1, 2, 3, 4, 5, 6, 0, 0.0, 0.25);
  EXPECT_EQ(STORF(11), 0.7);
}

// At zero speed the angle stands still; it wraps once past 2 pi.
TEST_F(PmMachine, RotorAngle) {
  const double delt = 50e-6;
  Init(delt);
  Machine m;
  Check(m, false);
  double te = 0.0;
  STORF(1) = 1.0;
  NRTCF = 1;
  NSTORF = 1;
  PM_MACHINE_RUN(1, 1, 2, 3, 4, 5, 6, 0.0, te);
  EXPECT_EQ(STORF(1), 1.0);
  STORF(1) = 6.28;
  NRTCF = 1;
  NSTORF = 1;
  PM_MACHINE_RUN(1, 1, 2, 3, 4, 5, 6, 1.0, te);
  EXPECT_NEAR(STORF(1), 6.28 + delt * m.wb() - 2.0 * kPi, 1e-12);
}

TEST_F(PmMachine, DataChecks) {
  Init(50e-6);
  struct Row {
    const char* what;
    Machine m;
    bool second;
    std::vector<std::string> texts;
  };
  Machine leak;
  leak.xd = 0.1;
  Machine both;
  both.xd = 0.1;
  both.xq = 0.05;
  Machine rating;
  rating.v = 0.0;
  const Row rows[] = {
      {"leakage, first pair", leak, false, {"***WARN*** Xd must be greater than leakage reactance"}},
      {"both axes, second pair",
       both,
       true,
       {"***ERROR** Xd must be greater than leakage reactance", "***ERROR** Xq must be greater than leakage reactance"}},
      {"rating", rating, false, {"Rated voltage, power and frequency must be positive", "V = 0 kV"}},
  };
  for (const Row& row : rows) {
    Init(50e-6);  // a fatal stop releases the storage
    Stop s = capture_stop([&] { Check(row.m, row.second); });
    EXPECT_TRUE(s.stopped) << row.what;
    for (const std::string& t : row.texts) EXPECT_TRUE(s.has(t)) << row.what << ":\n" << s.out;
    EXPECT_TRUE(s.has("PM_MACHINE")) << s.out;
  }
  // The first pair reports only its first failure.
  Init(50e-6);
  Stop s = capture_stop([&] { Check(both, false); });
  EXPECT_FALSE(s.has("Xq must be")) << s.out;
  // Determinant of the d axis at the threshold.
  // Xd Xkd - Xmd^2 = 1e-10 exactly: Xd = 1, Xmd = 2^-20, Xkd = 1e-10 +
  // 2^-40, all sums exact in binary.
  Machine dz;
  dz.xd = 1.0;
  dz.xl = 1.0 - std::ldexp(1.0, -20);
  dz.xkd = 1e-10 + std::ldexp(1.0, -40);
  dz.xq = 2.0;
  dz.xkq = 4.0;
  ASSERT_EQ(dz.xd * dz.xkd - (dz.xd - dz.xl) * (dz.xd - dz.xl), 1e-10);
  Init(50e-6);
  Stop s2 = capture_stop([&] { Check(dz, false); });
  EXPECT_TRUE(s2.stopped);
  EXPECT_TRUE(s2.has("Unrealistic D axis data")) << s2.out;
  dz.xkd = std::nextafter(dz.xkd, 1.0);
  Init(50e-6);
  Stop s2b = capture_stop([&] { Check(dz, false); });
  EXPECT_FALSE(s2b.stopped) << s2b.out;
  // An inertia of 0: a warning and 1 s.
  Machine noinertia;
  noinertia.tj = 0.0;
  Init(50e-6);
  Stop s3 = capture_stop([&] { Check(noinertia, true); });
  EXPECT_FALSE(s3.stopped);
  EXPECT_TRUE(s3.has("Unrealistic inertica value, assumed 1.0 [s]"));
  EXPECT_EQ(RTCF(38), 1.0);
}

// The branches whose conductance the machine sets must be switched ones, or
// the conductance never reaches the matrix: the first pair's Norton
// branches and every damping branch. The second pair stamps its Norton
// branches itself (BranchesOfTheFirstStep runs it on ordinary ones).
TEST_F(PmMachine, BranchesThatMustBeSwitched) {
  struct Row {
    bool second;
    bool norton_switched;
    bool damping_switched;
    const char* text;  // nullptr: runs
  };
  const Row rows[] = {
      {false, false, true, "PM_MACHINE: Norton branch 1 of subsystem 1 is not a switched branch"},
      {false, true, false, "PM_MACHINE: damping branch 4 of subsystem 1 is not a switched branch"},
      {true, true, false, "PM_MACHINE: damping branch 4 of subsystem 1 is not a switched branch"},
      {true, false, true, nullptr},
  };
  Machine m;
  m.rn = 20.0;
  m.rdamp = 100.0;
  m.tdamp = 10.0;
  for (const Row& row : rows) {
    Init(50e-6, row.norton_switched, row.damping_switched);
    Check(m, row.second);
    ISINITSTEP = true;
    NRTCF = 1;
    NSTORF = 1;
    Stop s = capture_stop([&] {
      double te = 0.0;
      if (row.second)
        PM_MACHINE2_RUN(1, 1, 2, 3, 4, 5, 6, 1, 1.0, 0.0);
      else
        PM_MACHINE_RUN(1, 1, 2, 3, 4, 5, 6, 1.0, te);
    });
    if (row.text == nullptr) {
      EXPECT_FALSE(s.stopped) << s.out;
      continue;
    }
    EXPECT_TRUE(s.stopped) << row.text;
    EXPECT_TRUE(s.has(row.text)) << s.out;
    EXPECT_TRUE(s.has("give it the code D")) << s.out;
  }
}

// The zero-sequence equation of I - M is 1 + (wb DELT / 2) Ra / Xl alone in
// its row and column: with Ra = -Xl / (wb DELT / 2) to the last bit it is
// exactly 0 and no step can be taken; one bit away the machine steps.
TEST_F(PmMachine, SingularStepMatrixStops) {
  const double delt = 50e-6;
  Machine m;
  const double b = 6.283185307179586 * m.f * delt / 2.0;
  double ra = -m.xl / b;
  // Find Ra with 1 - (-b Ra / Xl) exactly 0, as the constants are formed.
  for (int k = 0; k < 64 && 1.0 - (-b * ra / m.xl) != 0.0; ++k)
    ra = std::nextafter(ra, (1.0 - (-b * ra / m.xl)) > 0.0 ? -1e9 : 0.0);
  ASSERT_EQ(1.0 - (-b * ra / m.xl), 0.0);
  for (bool singular : {true, false}) {
    m.ra = singular ? ra : std::nextafter(ra, 0.0);
    for (bool second : {false, true}) {
      Init(delt);
      Check(m, second);
      ISINITSTEP = true;
      NRTCF = 1;
      NSTORF = 1;
      Stop s = capture_stop([&] {
        double te = 0.0;
        if (second)
          PM_MACHINE2_RUN(1, 1, 2, 3, 4, 5, 6, 1, 1.0, 0.0);
        else
          PM_MACHINE_RUN(1, 1, 2, 3, 4, 5, 6, 1.0, te);
      });
      EXPECT_EQ(s.stopped, singular) << s.out;
      EXPECT_EQ(s.has("PM_MACHINE: the step matrix I - M is singular at speed 1"), singular) << s.out;
    }
  }
}

}  // namespace
}  // namespace kalvo::nettest
