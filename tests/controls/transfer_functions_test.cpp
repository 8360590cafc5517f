// Transfer-function blocks with a call interval, against closed forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "block_test_util.hpp"
#include "controls/transfer_functions.hpp"

namespace kalvo {
namespace {

using test::BlockTest;
using test::StartStep;

// The exponential form of a lag is exact for a constant input, so a pole
// enabled on one call in three gives G (1 - exp(-t/T)) at the end of each
// enabled step, t counted from the step before the first call, and holds
// that value in between. The older and newer forms agree.
TEST_F(BlockTest, PoleEnabledEveryThirdStep) {
  const double g = 2.0, T = 5e-3;
  for (int n = 0; n <= 12; ++n) {
    StartStep(n);
    const std::int32_t enable = n % 3 == 0 ? 1 : 0;
    const double old_form = TF_POLE(g, T, 1.0, 0.0, 0, enable);
    const int last_enabled = 3 * (n / 3);
    EXPECT_NEAR(old_form, g * (1.0 - std::exp(-(last_enabled + 1) * DELT / T)), 1e-14) << n;
    if (n >= 3) {
      EXPECT_EQ(STOR(7), 3.0);  // the interval of the coefficient
    }
    // The newer form starts in steady state at G x: a step from 0 to 1.
    const double x = n == 0 ? 0.0 : 1.0;
    const double new_form = TFF_POLE(0, enable, 0, g, T, x, 0.0, 0.0, 0.0);
    EXPECT_NEAR(new_form, n < 3 ? 0.0 : g * (1.0 - std::exp(-last_enabled * DELT / T)), 1e-14) << n;
    EXPECT_EQ(NEXC, kTfSlots);
    EXPECT_EQ(NSTORF, 1 + kTffWords);
    EXPECT_EQ(NSTORI, 1 + kTffIntWords);
  }
}

// A time constant moved by 1e-11 keeps the coefficient; by 1e-9 forms it
// again.
TEST_F(BlockTest, CoefficientRecomputedOnlyForARealChange) {
  const double T = 0.01;
  StartStep(0);
  TF_POLE(1.0, T, 1.0, 0.0, 0, 1);
  const double v0 = std::exp(-DELT / T);
  EXPECT_EQ(STOR(4), v0);
  StartStep(1);
  TF_POLE(1.0, T + 1e-11, 1.0, 0.0, 0, 1);
  EXPECT_EQ(STOR(4), v0);
  EXPECT_EQ(STOR(3), T);
  StartStep(2);
  TF_POLE(1.0, T + 1e-9, 1.0, 0.0, 0, 1);
  EXPECT_EQ(STOR(4), std::exp(-DELT / (T + 1e-9)));
  EXPECT_EQ(STOR(3), T + 1e-9);
}

TEST_F(BlockTest, WashoutAndLeadLagShortTimeConstants) {
  // |T| < DELT: T' = DELT.
  StartStep(0);
  TF_WASHOUT(1.0, 0.2 * DELT, 1.0, 0.0, 0, 1);
  EXPECT_EQ(STOR(5), 1.0 / DELT);
  EXPECT_EQ(STOR(4), std::exp(-1.0));
  // Newer lead-lag with T2 = 0, enabled every second call on a ramp x = n:
  // x + T1 (x - last input)/(2 DELT) = n + 3 with T1 = 3 DELT.
  for (int n = 0; n <= 8; ++n) {
    StartStep(n);
    const std::int32_t enable = n % 2 == 0 ? 1 : 0;
    const double y = TFF_LEADLAG(0, enable, 0, 3 * DELT, 0.0, 1.0, n, 0.0, 0.0, 0.0);
    const int last_enabled = 2 * (n / 2);
    EXPECT_NEAR(y, last_enabled == 0 ? 0.0 : last_enabled + 3.0, 1e-12) << n;
  }
}

// At the upper limit the anti-wind-up PI keeps its integral: Kp = 1,
// x = 2, h/(2T) = 0.05, so the integral starts at y0 - Kp x = -2 and moves
// by 0.2 per step; the output 0.1 + 0.2 n reaches hi = 1 at step 5, after
// which the integral stays at its value of step 4, -1.1.
TEST_F(BlockTest, AntiWindupPiHoldsItsIntegral) {
  for (int n = 0; n <= 10; ++n) {
    StartStep(n);
    const double y = TF_PI_AW(1.0, 0.01, -10.0, 1.0, 0.0, 2.0, 0, 1);
    if (n <= 4) {
      EXPECT_NEAR(y, 0.1 + 0.2 * n, 1e-12) << n;
    } else {
      EXPECT_EQ(y, 1.0) << n;
      EXPECT_NEAR(STOR(2), -1.1, 1e-12) << n;
    }
  }
  // The plain PI reaches the limit the same way, with its integral held
  // within the limits: y = LIMITER(lo, hi, Kp x + I).
  test::AllocateBlockStorage();
  for (int n = 0; n <= 10; ++n) {
    StartStep(n);
    EXPECT_NEAR(TF_PI(1.0, 0.01, -10.0, 1.0, 0.0, 2.0, 0, 1), std::min(1.0, 0.1 + 0.2 * n), 1e-12) << n;
  }
}

// A limited newer pole never leaves lo..hi and keeps its state equal to the
// output over G: G = 2, limits -1 .. 1.5, x = 1 then -2 from step 5 on. The
// state starts at the limit 0.75 and then decays as -2 + 2.75 exp(-m/5)
// until the output reaches -1.
TEST_F(BlockTest, LimitedNewerPole) {
  const double g = 2.0, T = 5 * 1e-3;
  for (int n = 0; n <= 30; ++n) {
    StartStep(n);
    const double x = n < 5 ? 1.0 : -2.0;
    const double y = TFF_POLE(0, 1, 1, g, T, x, 0.0, -1.0, 1.5);
    const double free = n < 5 ? 0.75 : -2.0 + 2.75 * std::exp(-(n - 4) / 5.0);
    EXPECT_NEAR(y, std::max(-1.0, g * free), 1e-12) << n;
    EXPECT_GE(y, -1.0);
    EXPECT_LE(y, 1.5);
    EXPECT_NEAR(STORF(2) * g, STORF(5), 1e-15);
  }
}

// A reset value outside the limits is replaced by the nearer limit with a
// warning; the integral then advances by the trapezoidal rule.
TEST_F(BlockTest, PidResetOutsideTheLimits) {
  struct Row {
    double y0, start;
    bool warns;
  };
  for (const Row& r : {Row{4.0, 2.0, true}, Row{-5.0, -1.0, true}, Row{1.0, 1.0, false}}) {
    test::AllocateBlockStorage();
    StartStep(0);
    const test::Captured c = test::CaptureBlock([&] { TFF_PID(0.5, 10.0, 0.0, 0.0, -1.0, 2.0, r.y0, 0.0, 1); });
    EXPECT_FALSE(c.stopped);
    EXPECT_EQ(c.has(" ***WARN*** Initial/Reset value is outside the specified limits."), r.warns) << c.all();
    EXPECT_EQ(STORF(1), r.start);
    for (int k = 2; k <= 5; ++k) EXPECT_EQ(STORF(k), 0.0);
  }
  // From the reset at 1: y_n = Kp x + 1 + 0.005 + 0.01 (n - 1), up to hi.
  for (int n = 1; n <= 60; ++n) {
    StartStep(n);
    const double y = TFF_PID(0.5, 10.0, 0.0, 0.0, -1.0, 2.0, 0.0, 1.0, 0);
    EXPECT_NEAR(y, std::min(2.0, 0.5 + 1.005 + 0.01 * (n - 1)), 1e-12) << n;
    EXPECT_EQ(NSTORF, 1 + kTffPidWords);
  }
}

// A reset gives the reset value, on an enabled call and on one without
// enable, after some steps of another input; the newer forms limit it when
// their limits are on.
TEST_F(BlockTest, ResetGivesTheResetValue) {
  using Block = std::function<double(std::int32_t reset, std::int32_t enable)>;
  struct Row {
    std::string name;
    Block call;
    double y0;  // what a reset gives
  };
  const double x = 0.8, y0 = 0.3;
  const std::vector<Row> rows = {
      {"TF_POLE", [&](std::int32_t r, std::int32_t e) { return TF_POLE(2.0, 0.01, x, y0, r, e); }, y0},
      {"TF_WASHOUT", [&](std::int32_t r, std::int32_t e) { return TF_WASHOUT(2.0, 0.01, x, y0, r, e); }, y0},
      {"TF_LEADLAG", [&](std::int32_t r, std::int32_t e) { return TF_LEADLAG(0.02, 0.01, 2.0, x, y0, r, e); }, y0},
      {"TF_INTEG", [&](std::int32_t r, std::int32_t e) { return TF_INTEG(y0, -1.0, 1.0, 0.01, x, r, e); }, y0},
      {"TF_PI", [&](std::int32_t r, std::int32_t e) { return TF_PI(0.5, 0.01, -1.0, 1.0, y0, x, r, e); }, y0},
      {"TF_PI_AW", [&](std::int32_t r, std::int32_t e) { return TF_PI_AW(0.5, 0.01, -1.0, 1.0, y0, x, r, e); }, y0},
      {"TFF_POLE", [&](std::int32_t r, std::int32_t e) { return TFF_POLE(r, e, 0, 2.0, 0.01, x, y0, 0, 0); }, y0},
      {"TFF_POLE limited",
       [&](std::int32_t r, std::int32_t e) { return TFF_POLE(r, e, 1, 2.0, 0.01, x, y0, -0.1, 0.1); }, 0.1},
      {"TFF_WASHOUT", [&](std::int32_t r, std::int32_t e) { return TFF_WASHOUT(r, e, 0, 2.0, 0.01, x, y0, 0, 0); },
       y0},
      {"TFF_LEADLAG limited",
       [&](std::int32_t r, std::int32_t e) { return TFF_LEADLAG(r, e, 1, 0.02, 0.01, 2.0, x, y0, 0.5, 1.0); }, 0.5},
  };
  for (const Row& r : rows) {
    for (std::int32_t enable : {1, 0}) {
      test::AllocateBlockStorage();
      for (int n = 0; n < 5; ++n) {
        StartStep(n);
        r.call(0, 1);
      }
      StartStep(5);
      EXPECT_NEAR(r.call(1, enable), r.y0, 1e-15) << r.name << ", enable " << enable;
    }
  }
}

// The filtered derivative of a unit step with Td: D = (1 - e)/DELT at the
// step, then D e^k, e = exp(-DELT/Td).
TEST_F(BlockTest, PidFilteredDerivative) {
  const double td = 4e-3, kd = 0.002;
  const double e = std::exp(-1e-3 / td);
  for (int n = 0; n <= 5; ++n) {
    StartStep(n);
    const double x = n == 0 ? 0.0 : 1.0;
    const double y = TFF_PID(0.0, 0.0, kd, td, -100.0, 100.0, 0.0, x, 0);
    EXPECT_NEAR(y, n == 0 ? 0.0 : kd * (1.0 - e) / 1e-3 * std::pow(e, n - 1), 1e-12) << n;
  }
}

}  // namespace
}  // namespace kalvo
