// The control blocks allocate nothing in the step: a counting operator new
// around steps that call every block's run routine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "block_test_util.hpp"
#include "controls/blocks.hpp"
#include "controls/delays.hpp"
#include "controls/function_blocks.hpp"
#include "controls/transfer_functions.hpp"

#include "tests/common/counting_new.hpp"

namespace kalvo {
namespace {

void BeginPass() {
  DELAY_CHK(1, 10, 0.004);
  DELAY2_CHK(0, 10, 0, 0.003, 0.0);
  COUNTER(0, 3, 1);
  RAMP(0.0, 1.0, 0.0, 2.0);
  SURGE(0.0, 1.0, 2.0, 3.0, 1.0);
  SAWTOOTH(1.0, -1.0);
  TXFER_FUNC(-1.0, -1.0, 1.0, 1.0, 0.0, 0.0);
  SURGE_IEEE1(2, 0, 0.0, 0.0, 1.0, 0.0);
  LIGHTNING_CHK(24.0, 75.0, 2.0, 30.0, 0.0);
  CONVERTSCALE(0.0, 0.0, 1.0, 2.0);
  CONVERTSCALE_I(0.0, 0, 1.0, 10);
}

void Step(double x) {
  const std::int32_t enable = CURSTEP % 2 == 0 ? 1 : 0;
  double y = 0;
  std::int32_t iy = 0;
  const double xs[3] = {0.0, 0.5, 1.0};
  double rs[3];
  std::int32_t is[3];
  REAL_POLE(1.0, 0.01, x);
  WASHOUT(0.002, x);
  LEAD_LAG(0.01, 0.02, 1.0, x);
  DERIV(x, 2.0);
  INTEGRATOR_LIM(0.0, -1.0, 1.0, 0.1, x);
  PI_CTRL(1.0, 0.1, -1.0, 1.0, 0.0, x);
  FILTER2(4, 1.0, 0.7, 300.0, x);
  RATE_LIMIT(10.0, 10.0, x);
  RATE_LIMITF(10.0, 10.0, x, y);
  SAMPLE_HOLD(0.003, x);
  PULSE_TIMER(0.001, 0.002, x, 0.5, 0.0, 1.0);
  TABLE_INTERP(3, xs, xs, x);
  HARM_DIST(3, 1, xs, rs);
  TF_POLE(1.0, 0.01, x, 0.0, 0, enable);
  TF_WASHOUT(1.0, 0.01, x, 0.0, 0, enable);
  TF_LEADLAG(0.01, 0.02, 1.0, x, 0.0, 0, enable);
  TF_INTEG(0.0, -1.0, 1.0, 0.1, x, 0, enable);
  TF_PI(1.0, 0.1, -1.0, 1.0, 0.0, x, 0, enable);
  TF_PI_AW(1.0, 0.1, -1.0, 1.0, 0.0, x, 0, enable);
  TFF_POLE(0, enable, 1, 1.0, 0.01, x, 0.0, -1.0, 1.0);
  TFF_WASHOUT(0, enable, 1, 1.0, 0.01, x, 0.0, -1.0, 1.0);
  TFF_LEADLAG(0, enable, 1, 0.01, 0.02, 1.0, x, 0.0, -1.0, 1.0);
  TFF_PID(1.0, 1.0, 0.1, 0.01, -1.0, 1.0, 0.0, x, 0);
  DELAY_SAMPLED(0.005, 10, x);
  DELAY_INTERP(0.005, 10, x);
  DELAY_SHIFT(0.005, 4, x);
  DELAY_RUN(x, y);
  DELAY2_RUN(x, y);
  COUNTER_RUN(1, 0, 0, iy);
  RAMP_RUN(x, y);
  SURGE_RUN(x, y);
  SAWTOOTH_RUN(50.0, y);
  TXFER_FUNC_RUN(x, y);
  SURGE_IEEE1_RUN(y);
  LIGHTNING_RUN(y);
  CONVERTSCALE_RUN(3, xs, rs);
  CONVERTSCALE_I_RUN(3, xs, is);
  SORT_INDEX(3, 2, 1, 1, xs, is);
}

TEST(ControlBlockSteps, AllocateNothing) {
  test::AllocateBlockStorage();
  test::StartStep(0);
  CURSTEP = 0;
  BeginPass();
  test::ResetModelPointers();
  Step(0.0);
  const long before = test::g_allocations;
  for (int n = 1; n <= 200; ++n) {
    test::StartStep(n);
    CURSTEP = n;
    Step(std::sin(0.05 * n));
  }
  EXPECT_EQ(test::g_allocations, before);
  storage::reset_storage_state();
}

}  // namespace
}  // namespace kalvo
