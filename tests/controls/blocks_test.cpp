// Basic control primitives against closed forms and values worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "block_test_util.hpp"
#include "controls/blocks.hpp"

namespace kalvo {
namespace {

using test::BlockTest;
using test::StartStep;

TEST(Limiter, UpperBoundFirst) {
  struct Row {
    double lo, hi, x, y;
  };
  for (const Row& r : {Row{0, 1, 0.5, 0.5}, Row{0, 1, 2, 1}, Row{0, 1, -1, 0}, Row{0, 1, 1, 1}, Row{0, 1, 0, 0},
                       Row{2, 1, 5, 1}, Row{2, 1, 0, 2}, Row{2, 1, 3, 1}})
    EXPECT_EQ(LIMITER(r.lo, r.hi, r.x), r.y) << r.lo << " " << r.hi << " " << r.x;
}

// A unit step (0 on the first step, 1 after it) through G/(1 + sT): with
// T = 10 DELT the trapezoidal rule gives y_n = 1 - (20/21)(19/21)^(n-1);
// with T = 5 DELT the exact step response 1 - exp(-n/5).
TEST_F(BlockTest, RealPoleTrapezoidalAndExponentialForms) {
  for (int n = 0; n <= 20; ++n) {
    StartStep(n);
    const double x = n > 0 ? 1.0 : 0.0;
    const double trap = REAL_POLE(1.0, 10 * DELT, x);
    const double expo = REAL_POLE(2.0, 5 * DELT, x);
    const double lag = REAL_POLE(3.0, 0.0, x);
    EXPECT_EQ(NEXC, 6);
    const double want_trap = n == 0 ? 0.0 : 1.0 - (20.0 / 21.0) * std::pow(19.0 / 21.0, n - 1);
    EXPECT_NEAR(trap, want_trap, 1e-14) << n;
    EXPECT_NEAR(expo, 2.0 * (1.0 - std::exp(-n / 5.0)), 1e-14) << n;
    EXPECT_EQ(lag, 3.0 * x);
  }
  // Started with a constant input, the block is in steady state at G x.
  StartStep(0);
  EXPECT_DOUBLE_EQ(REAL_POLE(4.0, 0.1, 2.5), 10.0);
}

TEST_F(BlockTest, WashoutLeadLagAndDerivative) {
  for (int n = 0; n <= 10; ++n) {
    StartStep(n);
    const double x = n > 0 ? 1.0 : 0.0;
    // sT/(1 + sT) with T = 4 DELT on a unit step: exp(-n/4).
    EXPECT_NEAR(WASHOUT(4 * DELT, x), n == 0 ? 0.0 : std::exp(-n / 4.0), 1e-14) << n;
    // T1 = T2: the gain times the input from the first step on, whichever form.
    const double u = 1.5 + 0.25 * n;
    EXPECT_NEAR(LEAD_LAG(0.02, 0.02, 2.0, u), 2.0 * u, 1e-12) << n;
    EXPECT_NEAR(LEAD_LAG(3 * DELT, 3 * DELT, 2.0, u), 2.0 * u, 1e-12) << n;
    // A pure lead when T2 = 0: u + T1 du/dt.
    EXPECT_NEAR(LEAD_LAG(0.01, 0.0, 1.0, u), n == 0 ? u : u + 0.01 * 0.25 / DELT, 1e-12) << n;
    // Rate of 3 t: 0 on the first step, 3 after it.
    EXPECT_NEAR(DERIV(3.0, TIME), n == 0 ? 0.0 : 3.0, 1e-9) << n;
  }
  EXPECT_EQ(NEXC, kWashoutSlots + 3 * kLeadLagSlots + kDerivSlots);
}

// Trapezoidal integral of a constant 2/T with T = 0.5: y0 + 4 t, held
// within the limits without wind-up; PI adds Kp x and limits the sum.
TEST_F(BlockTest, LimitedIntegratorAndPi) {
  for (int n = 0; n <= 30; ++n) {
    StartStep(n);
    const double t = n * DELT;
    EXPECT_NEAR(INTEGRATOR_LIM(1.0, -10.0, 10.0, 0.5, 2.0), 1.0 + 4.0 * t, 1e-12) << n;
    // Limited at 1.05: reached at step 13 and held there.
    EXPECT_NEAR(INTEGRATOR_LIM(1.0, -10.0, 1.05, 0.5, 2.0), std::min(1.05, 1.0 + 4.0 * t), 1e-12) << n;
    // y0 outside the limits starts at the nearer bound.
    EXPECT_NEAR(INTEGRATOR_LIM(5.0, 0.0, 2.0, 0.5, -2.0), 2.0 - 4.0 * t, 1e-12) << n;
    EXPECT_NEAR(PI_CTRL(0.5, 0.5, -10.0, 10.0, 1.0, 2.0), 1.0 + 4.0 * t + 0.5 * 2.0, 1e-12) << n;
    EXPECT_NEAR(PI_CTRL(0.5, 0.5, -10.0, 2.05, 1.0, 2.0), std::min(2.05, 2.0 + 4.0 * t), 1e-12) << n;
  }
  // The integral at 1.05 did not wind up: a reversed input brings it down
  // from there (the trapezoid of +2 and -2 is 0, then -0.004 per step).
  for (int n = 31; n <= 32; ++n) {
    StartStep(n);
    NEXC = kIntegratorLimSlots;
    EXPECT_NEAR(INTEGRATOR_LIM(1.0, -10.0, 1.05, 0.5, -2.0), n == 31 ? 1.05 : 1.046, 1e-12);
  }
}

TEST_F(BlockTest, Filter2StartAndDamping) {
  const double g = 2.0, x = 3.0, w = 100.0;
  StartStep(0);
  EXPECT_DOUBLE_EQ(FILTER2(1, g, 2.0, w, x), g * x);
  EXPECT_EQ(STOR(5), 0.25 + DELT * w);  // zeta 2 read as a quality factor
  EXPECT_DOUBLE_EQ(FILTER2(7, g, 0.7, -w, x), g * x);  // LP - BP
  EXPECT_EQ(STOR(10), DELT * w + 0.7);
  StartStep(1);
  EXPECT_EQ(FILTER2(1, g, 2.0, w, x), 1.333333 * (g * x));
  // The start-up transient decays back to G x.
  double y = 0.0;
  for (int n = 2; n < 3000; ++n) {
    StartStep(n);
    y = FILTER2(1, g, 2.0, w, x);
  }
  EXPECT_NEAR(y, g * x, 1e-6);
}

// The other outputs after one step of a unit input from rest, worked by hand
// from the state equations: BP = 0, LP = G x; HP = G x - LP = 0 on the first
// step; on the second LP = 1.333333 G x, BP = 0, HP = G x - LP.
TEST_F(BlockTest, Filter2OutputModes) {
  const double g = 1.0, x = 1.0, w = 50.0;
  const double lp1 = 1.333333 * g * x;
  const double hp1 = g * x - lp1;
  struct Row {
    std::int32_t mode;
    double second;
  };
  for (const Row& r : {Row{1, lp1}, Row{2, 0.0}, Row{3, hp1}, Row{4, lp1}, Row{5, lp1 + hp1}, Row{6, hp1},
                       Row{7, lp1}, Row{8, lp1 - hp1}, Row{9, -hp1}, Row{0, lp1}}) {
    test::AllocateBlockStorage();
    StartStep(0);
    FILTER2(r.mode, g, 0.5, w, x);
    StartStep(1);
    EXPECT_NEAR(FILTER2(r.mode, g, 0.5, w, x), r.second, 1e-15) << r.mode;
  }
}

TEST_F(BlockTest, RateLimitersAndSampleHold) {
  // Rise 1000/s and fall 500/s with DELT = 1 ms: a step to 10 rises by 1 per
  // step, a step down to 0 falls by 0.5 per step.
  std::vector<double> up, upf;
  for (int n = 0; n <= 12; ++n) {
    StartStep(n);
    const double x = n == 0 ? 0.0 : 10.0;
    up.push_back(RATE_LIMIT(1000.0, 500.0, x));
    double y = 0.0;
    RATE_LIMITF(-1000.0, 500.0, x, y);  // the sign of the rate is not used
    upf.push_back(y);
    EXPECT_EQ(NSTORF, 2);
  }
  for (int n = 0; n <= 12; ++n) {
    EXPECT_NEAR(up[n], std::min(10.0, 1.0 * n), 1e-12) << n;
    EXPECT_NEAR(upf[n], std::min(10.0, 1.0 * n), 1e-12) << n;
  }
  for (int n = 13; n <= 16; ++n) {
    StartStep(n);
    EXPECT_NEAR(RATE_LIMIT(1000.0, 500.0, 0.0), 10.0 - 0.5 * (n - 12), 1e-12);
  }
  // T = 3 DELT: the held value changes on steps 3, 6, 9.
  for (int n = 0; n <= 10; ++n) {
    StartStep(n);
    EXPECT_EQ(SAMPLE_HOLD(3 * DELT, 100.0 + n), 100.0 + 3 * (n / 3)) << n;
  }
}

TEST_F(BlockTest, PulseTimer) {
  // a <= b from step 2 to step 4, a > b after it. Delay 0: on at step 2;
  // width 5 steps holds it on through step 6 although a > b from step 5;
  // the first evaluation after the pulse with a > b turns it off.
  // Delay just under 3 steps, width 1.5 steps: on at steps 5 and 6, then
  // off (a > b).
  const double on = 7.0, off = -1.0;
  const std::vector<double> want0 = {off, off, on, on, on, on, on, off, off};
  const std::vector<double> want3 = {off, off, off, off, off, on, on, off, off};
  for (int n = 0; n < 9; ++n) {
    StartStep(n);
    const double a = (n >= 2 && n <= 4) ? 0.0 : 1.0;
    EXPECT_EQ(PULSE_TIMER(0.0, 5 * DELT - 1e-9, a, 0.5, off, on), want0[n]) << n;
    EXPECT_EQ(PULSE_TIMER(3 * DELT - 1e-9, 1.5 * DELT, a, 0.5, off, on), want3[n]) << n;
    EXPECT_EQ(NEXC, 2 * kPulseTimerSlots);
  }
}

TEST(StatelessBlocks, Interpolation) {
  EXPECT_EQ(INTERP2(0.0, 1.0, 10.0, 3.0, 20.0), 10.0);
  EXPECT_EQ(INTERP2(2.0, 1.0, 10.0, 3.0, 20.0), 15.0);
  EXPECT_EQ(INTERP2(3.0, 1.0, 10.0, 3.0, 20.0), 20.0);
  EXPECT_EQ(INTERP2(1.5, 1.0, 10.0, 1.0, 20.0), 20.0);

  const double xs[] = {0.0, 1.0, 1.0, 3.0};
  const double ys[] = {0.0, 2.0, 5.0, 9.0};
  struct Row {
    std::int32_t n;
    double x, y;
  };
  for (const Row& r : {Row{4, 0.5, 1.0}, Row{4, -1.0, -2.0}, Row{4, 1.0, 2.0}, Row{4, 2.0, 7.0},
                       Row{4, 4.0, 11.0},  // beyond the end: the last segment extrapolates
                       Row{3, 1.0, 2.0},   // two equal abscissae: the left ordinate
                       Row{3, 1.5, 2.0}, Row{2, 3.0, 6.0}, Row{1, 7.0, 0.0}, Row{0, 7.0, 0.0}, Row{-3, 7.0, 0.0}})
    EXPECT_EQ(TABLE_INTERP(r.n, xs, ys, r.x), r.y) << r.n << " " << r.x;
  const double one_y[] = {4.5};
  EXPECT_EQ(TABLE_INTERP(1, xs, one_y, -3.0), 4.5);
}

TEST(StatelessBlocks, CompareDistortionAndIntegerFunctions) {
  struct Row {
    std::int32_t mode;
    double a, b;
    std::int32_t flag;
  };
  for (const Row& r : {Row{1, 1, 2, 1}, Row{1, 2, 2, 0}, Row{2, 2, 2, 1}, Row{2, 3, 2, 0}, Row{3, 3, 2, 1},
                       Row{3, 2, 2, 0}, Row{4, 2, 2, 1}, Row{4, 1, 2, 0}, Row{5, 1, 2, 0}, Row{0, 1, 2, 0}}) {
    std::int32_t flag = -7;
    COMPARE(r.mode, r.a, r.b, flag);
    EXPECT_EQ(flag, r.flag) << r.mode << " " << r.a << " " << r.b;
  }
  // Harmonics 0.3 and 0.4 of a fundamental 2: ratios 0.15 and 0.2, THD 0.25.
  const double m[] = {2.0, 0.3, 0.4};
  double r[3] = {0, 0, 0};
  EXPECT_NEAR(HARM_DIST(3, 0, m, r), 0.25, 1e-15);
  EXPECT_EQ(r[0], 1.0);
  EXPECT_NEAR(r[2], 0.2, 1e-15);
  EXPECT_NEAR(HARM_DIST(3, 1, m, r), 25.0, 1e-12);
  EXPECT_EQ(r[0], 100.0);
  EXPECT_EQ(HARM_DIST(1, 1, m, r), 0.0);
  EXPECT_EQ(r[0], 100.0);
  const double zero[] = {0.0, 1.0};
  double kept[] = {-5.0, -6.0};
  EXPECT_EQ(HARM_DIST(2, 0, zero, kept), 0.0);
  EXPECT_EQ(kept[0], -5.0);

  EXPECT_EQ(SAME_STATE(2, 5), 1);
  EXPECT_EQ(SAME_STATE(0, 0), 1);
  EXPECT_EQ(SAME_STATE(0, 5), 0);
  EXPECT_EQ(SAME_STATE(-1, -1), 0);
  EXPECT_EQ(MAX_PROD(2, 3, -4, -2), 8);
  EXPECT_EQ(MAX_PROD(2, 5, 3, 3), 10);
  EXPECT_EQ(MAX_PROD(65536, 65536, 1, 1), 2147483647);  // held at the integer limit
}

}  // namespace
}  // namespace kalvo
