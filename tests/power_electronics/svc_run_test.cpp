// The static var compensator in the step: the valve rule, the pulses of its
// phase-locked loop, and the compensator on a stiff three-phase network,
// where its capacitor stages deliver the reactive power that the ratings
// and the transformer's leakage reactances give, and a stage command adds a
// stage at the zero crossings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../network/net_test_util.hpp"
#include "power_electronics/svc.hpp"
#include "power_electronics/svc_core.hpp"
#include "run/pointers.hpp"

namespace kalvo::nettest {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2.0 * kPi;

TEST(SvcValveRule, Table) {
  struct Row {
    double i, p, r;
    double r_after;
    std::int32_t state;
  };
  const double ron = 0.01, roff = 1e6;
  const Row rows[] = {
      {-1.0, 0.0, ron, roff, -1},         // on, current reverses: off
      {0.0, 0.0, ron, ron, 0},            // on at zero current: stays
      {2.0, 1.0, ron + 5e-7, ron + 5e-7, 0},  // within 1e-6 of RON counts as on
      {2.0, 1.0, roff, ron, 1},           // off, pulse and forward current: on
      {2.0, 0.5, roff, roff, 0},          // a pulse must exceed 0.5
      {0.0, 1.0, roff, roff, 0},          // and the current be positive
      {-3.0, 1.0, 50.0, 50.0, 7},         // neither: nothing changes
  };
  for (const Row& r : rows) {
    double res = r.r;
    std::int32_t state = 7;
    VALVE_STATE(r.i, r.p, res, ron, roff, state);
    EXPECT_EQ(res, r.r_after) << r.i << " " << r.p << " " << r.r;
    EXPECT_EQ(state, r.state) << r.i << " " << r.p << " " << r.r;
  }
}

// One capacitor branch switching a stage: the work copies set by hand.
class SvcStages : public ::testing::Test {
 protected:
  std::vector<double> slice = std::vector<double>(300, 0.0);
  svc::Work& w = svc::W;
  const double cst = 50e-6, cmin = 2.5e-6;

  void SetUp() override {
    w = svc::Work{};
    w.s = slice.data();
    w.lay = &svc::kCurrentLayout;
    w.ncap = 4;
    // Group 1: branch 1 with one stage, branches 2 and 3 with two.
    const double caps[6] = {cst, 2 * cst, 2 * cst, cst, cst, cst};
    const std::int32_t nst[6] = {1, 2, 2, 1, 1, 1};
    for (int k = 0; k < 6; ++k) {
      w.cap[k] = caps[k];
      w.nst[k] = nst[k];
    }
    w.y[0] = 1.0;  // branch voltages 1, -0.4, -0.6
    w.y[1] = -0.4;
    w.y[2] = 0.2;
    w.y[3] = 0.5;
  }
  double& Stage(int k, int j) { return slice[static_cast<std::size_t>(56 + 10 * (k - 1) + (j - 1))]; }
  double& Vy(int k) { return slice[static_cast<std::size_t>(122 + k - 1)]; }
  // Charges of the delta's three nodes, branches a-b, b-c, c-a.
  std::vector<double> NodeCharges(double extra1) const {
    const double q1 = w.cap[0] * w.y[0] + extra1, q2 = w.cap[1] * w.y[1], q3 = w.cap[2] * -(w.y[0] + w.y[1]);
    return {q1 - q3, q2 - q1, q3 - q2};
  }
};

// A stage is added when the voltage across its switch changes sign; the
// charge it brings is shared so that the delta's node charges are kept and
// its three voltages still sum to zero.
TEST_F(SvcStages, AddingAtTheSwitchVoltageCrossing) {
  Stage(1, 2) = 0.3;  // the next stage holds 0.3: its switch sees 0.7
  std::int32_t done = 9;
  Vy(1) = 0.2;  // no sign change since the last pass
  TSC_STAGE_SWITCH(1, 2, cst, cmin, 1, done);
  EXPECT_EQ(done, 0);
  EXPECT_DOUBLE_EQ(Vy(1), 0.7);
  EXPECT_EQ(w.nst[0], 1);
  // Idle: the switch voltage is only recorded.
  Vy(1) = -0.1;
  TSC_STAGE_SWITCH(1, 2, cst, cmin, 0, done);
  EXPECT_EQ(done, 0);
  EXPECT_DOUBLE_EQ(Vy(1), 0.7);

  Vy(1) = -0.1;
  const std::vector<double> before = NodeCharges(cst * 0.3);
  const double y3 = w.y[2], y4 = w.y[3];
  TSC_STAGE_SWITCH(1, 2, cst, cmin, 1, done);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(w.nst[0], 2);
  EXPECT_DOUBLE_EQ(w.cap[0], 2 * cst);
  const std::vector<double> after = NodeCharges(0.0);
  for (int n = 0; n < 3; ++n) EXPECT_NEAR(after[n], before[n], 1e-18) << n;
  EXPECT_NE(w.y[0], 1.0);
  // The other delta keeps its voltages.
  EXPECT_NEAR(w.y[2], y3, 1e-15);
  EXPECT_NEAR(w.y[3], y4, 1e-15);
  // Reached: nothing more.
  TSC_STAGE_SWITCH(1, 2, cst, cmin, 1, done);
  EXPECT_EQ(done, 0);
}

// A stage is removed when the branch current changes sign since the last
// step; it leaves with its charge and keeps the branch voltage.
TEST_F(SvcStages, RemovingAtTheCurrentZero) {
  std::int32_t done = 9;
  w.ib[1] = 2.0;
  w.ibo[1] = 1.0;
  TSC_STAGE_SWITCH(2, 1, cst, cmin, -1, done);
  EXPECT_EQ(done, 0);
  w.ibo[1] = -1.0;
  const std::vector<double> before = NodeCharges(0.0);
  TSC_STAGE_SWITCH(2, 1, cst, cmin, -1, done);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(w.nst[1], 1);
  EXPECT_DOUBLE_EQ(w.cap[1], cst);
  EXPECT_EQ(Stage(2, 2), -0.4);
  // The node charges less the stage's charge -0.4 CST on branch b-c.
  const std::vector<double> after = NodeCharges(0.0);
  EXPECT_NEAR(after[0], before[0], 1e-18);
  EXPECT_NEAR(after[1], before[1] - cst * -0.4, 1e-18);
  EXPECT_NEAR(after[2], before[2] + cst * -0.4, 1e-18);
}

// A capacitance in service below 1e-6 F counts as the residual one.
TEST_F(SvcStages, SmallStagesCountAsTheResidualCapacitance) {
  const double small = 0.5e-6;
  w.nst[0] = 0;
  w.cap[0] = cmin;
  Vy(1) = -1.0;
  std::int32_t done = 0;
  TSC_STAGE_SWITCH(1, 1, small, cmin, 1, done);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(w.nst[0], 1);
  EXPECT_EQ(w.cap[0], cmin);
}

class SvcFiring : public NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    begin_case({.nodes = 1, .branches = 1, .stor = 400}, 50e-6);
    end_case();
    RESET_POINTERS_FULL();
  }
  static double Pulse(int k) { return STOR(k); }  // slice at NEXC = 0
};

// With no voltage the loop runs at its nominal 60 Hz: the new angle is
// known, and every pulse whose reference lies strictly between ALPHA and pi
// is on. theta = 1: references 1, 5.19, 3.09, 4.14, 2.05, 6.24 for group 1,
// and from 1 - 5 pi / 6: 4.67, 2.57, 0.48, 1.52, 5.71, 3.62 for group 2.
TEST_F(SvcFiring, PulsesFromTheReferenceAngles) {
  const double w0 = 376.99111843077515;
  STOR(29) = 1.0 - w0 * DELT;
  const double any = SVC_FIRING(0.5, 10.0, 10.0, 1, 0.0, 0.0, 0.0);
  EXPECT_NEAR(STOR(29), 1.0, 1e-15);
  EXPECT_EQ(STOR(30), 0.0);
  EXPECT_EQ(any, 1.0);
  const double expected[12] = {1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0};
  const int slots[12] = {1, 2, 3, 4, 5, 6, 31, 32, 33, 34, 35, 36};
  for (int k = 0; k < 12; ++k) EXPECT_EQ(Pulse(slots[k]), expected[k]) << "slot " << slots[k];
  EXPECT_EQ(NEXC, 0);

  // A reference exactly at ALPHA gives no pulse; nor blocked firing.
  const double theta = STOR(29);
  STOR(29) = theta - w0 * DELT;
  const double at = STOR(29) + w0 * DELT;
  SVC_FIRING(at, 0.0, 0.0, 1, 0.0, 0.0, 0.0);
  EXPECT_EQ(Pulse(1), 0.0);
  EXPECT_EQ(Pulse(3), 1.0);
  EXPECT_EQ(SVC_FIRING(0.1, 0.0, 0.0, 0, 0.0, 0.0, 0.0), 0.0);
  for (int s : slots) EXPECT_EQ(Pulse(s), 0.0);
}

// The loop's nominal frequency is 60 Hz whatever the system's; a 50 Hz set
// lies inside its limits (48 to 72 Hz) and it locks onto it. SVC_PLL is
// the same loop with a chosen nominal frequency and voltage base.
TEST_F(SvcFiring, LocksOnFiftyHertz) {
  const double f = 50.0, v = 100.0;
  double last = 0.0, theta = 0.0;
  for (int n = 1; n <= 20000; ++n) {
    const double t = (n - 1) * DELT;
    const double a = v * std::cos(kTwoPi * f * t + 0.4);
    const double b = v * std::cos(kTwoPi * f * t + 0.4 - kTwoPi / 3.0);
    const double c = v * std::cos(kTwoPi * f * t + 0.4 + kTwoPi / 3.0);
    last = STOR(29);
    SVC_FIRING(1.0, 100.0, 2000.0, 1, a, b, c);
    double s = 0.0, co = 0.0;
    NEXC = 100;
    SVC_PLL(a, b, c, s, co, 100.0 / v, 2000.0 / v, 1.0, 60.0, theta);
    NEXC = 0;
  }
  double step = STOR(29) - last;
  if (step < 0.0) step += kTwoPi;
  EXPECT_NEAR(step / DELT / kTwoPi, f, 1e-6);
  // Both forms hold the same angle (the stand-alone loop's voltage base
  // scales its gains alike), a quarter turn after the voltage's angle.
  EXPECT_NEAR(std::remainder(theta - STOR(29), kTwoPi), 0.0, 1e-9);
  const double t_end = 19999 * DELT + DELT;
  const double lag = std::remainder(STOR(29) - (kTwoPi * f * t_end + 0.4), kTwoPi);
  EXPECT_NEAR(std::fabs(lag), kPi / 2.0, 1e-3);
}

// ---- the compensator on a network ----

// Three buses fed from stiff sources (ground to bus, 0.01 ohm); terminal
// branches 1-3 and damping branches 4-6 of the compensator.
struct Net {
  double delt = 1.0 / (60.0 * 300.0);
  std::int32_t nc0 = 2;
  std::int32_t ncap = 4;
  std::int32_t enable = 1;
  double alpha = kPi;  // no reference lies beyond pi: the valves stay blocked
  std::int32_t cmd = 0, dir = 0, target = 0;
  // Leakage reactances with secondary and tertiary closely coupled.
  double x12 = 0.1, x13 = 0.1, x23 = 0.005;
  std::int32_t nsub = 4, nfine = 4;
  double kp = 0.5, ki = 5.0;
  double psik = 10.0, tflx = 1.0;  // knee flux far out: no saturation
};

class SvcNetwork : public NetworkTest {
 protected:
  Net net;
  double vpk = 230.0 * std::sqrt(2.0 / 3.0);

  void Build() {
    begin_case({.nodes = 3, .branches = 9, .stor = 600}, net.delt);
    for (int k = 1; k <= 3; ++k) add_branch(1, {.from = 0, .to = k, .switched = true});
    const double zb = 230.0 * 230.0 / 100.0;
    for (int k = 1; k <= 3; ++k)
      add_branch(1, {.from = k, .to = 0, .r = 7.0 * zb, .c_uf = 1e7 * net.delt / (7.0 * zb)});
    for (int k = 1; k <= 3; ++k) add_branch(1, {.from = 0, .to = k, .r = 0.01, .source = true});
    end_case();
    start_run();
  }
  void Begin() {
    std::int32_t ncap = net.ncap, nc0 = net.nc0;
    SVC(1, 1, 2, 3, 4, 5, 6, 100.0, 230.0, 13.8, 0.05, 0.05, 0.05, 60.0, net.x12, net.x13, net.x23, 100.0, 100.0,
        1.0, 1000.0, 0.1, 0.01, 1e6, 1e5, ncap, nc0, net.kp, net.ki, net.nsub, net.nfine, 0.3, net.psik, 0.0, net.tflx, 1.0);
  }
  void Dynamics() {
    const double ramp = std::min(1.0, TIME / 0.05);
    for (int k = 0; k < 3; ++k) EBR(7 + k, 1) = ramp * vpk * std::sin(kTwoPi * 60.0 * TIME - k * kTwoPi / 3.0);
    SVC_RUN(1, 1, 2, 3, net.alpha, net.cmd, net.enable, net.dir, net.target, 0);
  }
  Models models() {
    return {[this] { Begin(); }, [this] { Dynamics(); }};
  }
  // Reactive power delivered into the buses by the terminal branches
  // (MVAr), averaged over the steps.
  double q_now() const {
    const double va = VNODE(1, 1), vb = VNODE(2, 1), vc = VNODE(3, 1);
    return ((vb - vc) * CBR(1, 1) + (vc - va) * CBR(2, 1) + (va - vb) * CBR(3, 1)) / std::sqrt(3.0);
  }
  // Runs to time T; returns the mean reactive power over the last cycles
  // and the largest terminal current on the way.
  std::pair<double, double> run_to(double t, int cycles = 3) {
    const Models m = models();
    const int last = static_cast<int>(std::lround(t / net.delt));
    const int window = cycles * 300;
    double q = 0.0, peak = 0.0;
    while (CURSTEP < last) {
      step(m, 1 << 30);
      if (CURSTEP > last - window) q += q_now();
      for (int k = 1; k <= 3; ++k) peak = std::max(peak, std::fabs(CBR(k, 1)));
    }
    return {q / window, peak};
  }
  // Reactive power of k stages in service from the transformer's
  // equivalent star (per unit on 100 MVA): each group's capacitors with the
  // leakage X12 give QC with all stages in.
  double q_expected(int k) const {
    const double x1 = (net.x12 + net.x13 - net.x23) / 2.0;
    const double x2 = (net.x12 + net.x23 - net.x13) / 2.0;
    const double x3 = (net.x13 + net.x23 - net.x12) / 2.0;
    const double zg = -2.0 * (net.x12 + 1.0) * net.ncap / k;
    const double za = x2 + zg, zb = x3 + zg;
    const double zp = x1 + za * zb / (za + zb);
    return -100.0 / zp;
  }
};

TEST_F(SvcNetwork, CapacitorStagesDeliverTheirRating) {
  Build();
  const auto [q2, peak2] = run_to(0.25);
  EXPECT_NEAR(q2, q_expected(2), 0.005 * q_expected(2));
  EXPECT_EQ(net.dir, 0);
  EXPECT_EQ(net.target, 2);
  // Valves blocked the whole time.
  for (int s : {8, 9, 10, 11, 12, 13, 38, 39, 40, 41, 42, 43}) EXPECT_EQ(STOR(2 + s), 1e6);
  EXPECT_EQ(STOR(2 + 140), 2.0);

  // One stage more: accepted at once, each branch switches at its own zero
  // crossing, and the command is idle again within a cycle.
  net.cmd = 1;
  const Models m = models();
  step(m, 1 << 30);
  EXPECT_EQ(net.target, 3);
  EXPECT_NE(net.dir, 0);
  // A command while one is in progress is cleared without effect.
  net.cmd = 1;
  step(m, 1 << 30);
  EXPECT_EQ(net.cmd, 0);
  EXPECT_EQ(net.target, 3);
  int idle_after = -1;
  for (int n = 0; n < 600 && idle_after < 0; ++n) {
    step(m, 1 << 30);
    if (net.dir == 0) idle_after = n;
  }
  ASSERT_GE(idle_after, 0);
  EXPECT_LT(idle_after, 300);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(STOR(2 + 140 + k), 3.0);
  const auto [q3, peak3] = run_to(0.5);
  EXPECT_NEAR(q3, q_expected(3), 0.005 * q_expected(3));
  // Switched at zero voltage across the stage: no inrush to speak of.
  const double i3 = q_expected(3) / (1.5 * vpk);
  EXPECT_LT(peak3, 1.2 * i3);
  (void)peak2;
}

TEST_F(SvcNetwork, CommandsBeyondTheLimitsAreRefused) {
  net.nc0 = 4;
  Build();
  const Models m = models();
  run_to(0.02);
  EXPECT_EQ(net.target, 4);
  net.cmd = 1;  // all stages are in
  step(m, 1 << 30);
  EXPECT_EQ(net.cmd, 0);
  EXPECT_EQ(net.target, 4);
  EXPECT_EQ(net.dir, 0);
  const auto [q4, peak] = run_to(0.25);
  EXPECT_NEAR(q4, q_expected(4), 0.005 * q_expected(4));
  (void)peak;

  // From no stage at all, one less is refused.
  SetUp();
  net = Net{};
  net.nc0 = 0;
  Build();
  run_to(0.01);
  net.cmd = -1;
  step(models(), 1 << 30);
  EXPECT_EQ(net.cmd, 0);
  EXPECT_EQ(net.target, 0);
}

// Blocked (ENABLE 0): no pulse, and the terminal sources carry only the
// compensating current GC times the predicted voltage.
TEST_F(SvcNetwork, BlockedCompensatorInjectsOnlyTheCompensatingCurrent) {
  net.enable = 0;
  net.alpha = 0.2;
  Build();
  run_to(0.1);
  const double gc = 5.0 * kTwoPi * 60.0 * net.delt / (230.0 * 230.0 / 100.0);
  // The prediction turns the last solution's voltages by one step.
  const double t = TIME + net.delt;  // the instant the next call predicts for
  const Models m = models();
  step(m, 1 << 30);
  for (int k = 0; k < 3; ++k) {
    const double v = vpk * std::sin(kTwoPi * 60.0 * t - k * kTwoPi / 3.0);
    EXPECT_NEAR(CCBR(k + 1, 1), gc * v, 2e-3 * gc * vpk) << "phase " << k;
  }
  for (int s : {1, 2, 3, 4, 5, 6, 31, 32, 33, 34, 35, 36}) EXPECT_EQ(STOR(2 + s), 0.0);
}

// Core saturation: the flux integrator is a first-order filter of the
// terminal voltage, dpsi/dt = 1.225 w v/V1 - psi/TFLX, so on the rated
// voltage its flux swings 1.225 sqrt(2/3) / sqrt(1 + 1/(w TFLX)^2) per
// unit; beyond the knee it injects -(1/XAIR - 0.001)(psi -+ PSIK) times the
// current base sqrt 3 SMVA/V1. Two runs, with and without a knee within
// reach, differ in their terminal sources by that current.
TEST_F(SvcNetwork, SaturationCurrentBeyondTheKnee) {
  auto run = [this](double psik) {
    SetUp();
    net = Net{};
    net.psik = psik;
    net.tflx = 0.05;
    Build();
    std::vector<double> ccbr;
    const Models m = models();
    while (CURSTEP < 9000) {  // 0.5 s: the start's flux offset has decayed
      step(m, 1 << 30);
      if (CURSTEP > 9000 - 600) ccbr.push_back(CCBR(1, 1));
    }
    return ccbr;
  };
  const std::vector<double> plain = run(10.0);
  const std::vector<double> saturated = run(0.8);
  double hi = -1e9, lo = 1e9;
  for (std::size_t k = 0; k < plain.size(); ++k) {
    hi = std::max(hi, saturated[k] - plain[k]);
    lo = std::min(lo, saturated[k] - plain[k]);
  }
  const double w = kTwoPi * 60.0;
  const double psi = 1.225 * std::sqrt(2.0 / 3.0) / std::sqrt(1.0 + 1.0 / (w * 0.05 * w * 0.05));
  const double isat = (1.0 / 0.3 - 0.001) * (psi - 0.8) * std::sqrt(3.0) * 100.0 / 230.0;
  EXPECT_NEAR(hi, isat, 0.01 * isat);
  EXPECT_NEAR(-lo, isat, 0.01 * isat);
}

// Fired reactors: a valve that turns off inside a sub-step has that
// sub-step redone in fine passes, and the next sub-step is nominal again,
// so that every step covers DELT. Coarse sub-steps with refinement follow
// a run of many fine sub-steps closely.
TEST_F(SvcNetwork, RefinedSubStepsFollowFineStepping) {
  auto run = [this](std::int32_t nsub, std::int32_t nfine) {
    SetUp();
    net = Net{};
    net.alpha = 1.2;
    net.kp = 20.0;
    net.ki = 200.0;
    net.nsub = nsub;
    net.nfine = nfine;
    Build();
    std::vector<double> trace;
    const Models m = models();
    while (CURSTEP < 1800) {
      step(m, 1 << 30);
      if (CURSTEP > 1500) trace.push_back(STOR(2 + 23));  // reactor current, branch 1
    }
    return trace;
  };
  const std::vector<double> ref = run(40, 1);
  const std::vector<double> refined = run(2, 10);
  double peak = 0.0, err_refined = 0.0;
  for (std::size_t k = 0; k < ref.size(); ++k) {
    peak = std::max(peak, std::fabs(ref[k]));
    err_refined = std::max(err_refined, std::fabs(refined[k] - ref[k]));
  }
  EXPECT_GT(peak, 0.1);  // the reactors conduct
  // (A refinement carried on into the next sub-step loses time: about
  // 2 % here.)
  EXPECT_LT(err_refined, 0.005 * peak);
}

}  // namespace
}  // namespace kalvo::nettest
