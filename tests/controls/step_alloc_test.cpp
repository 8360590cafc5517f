// The control blocks allocate nothing in the step: a counting operator new
// around steps that call every block's run routine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "../network/net_case.hpp"
#include "block_test_util.hpp"
#include "controls/blocks.hpp"
#include "controls/delays.hpp"
#include "controls/events.hpp"
#include "controls/firing.hpp"
#include "controls/function_blocks.hpp"
#include "controls/logic.hpp"
#include "controls/pll.hpp"
#include "controls/sources.hpp"
#include "controls/transfer_functions.hpp"

#include "tests/common/counting_new.hpp"

namespace kalvo {
namespace {

// Runs the check routine of each block that has one, once, in the begin pass. The checks come in
// the same order as the matching _RUN calls in Step, from DELAY_RUN to CONVERTSCALE_I_RUN.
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
  // Alternates 1 on even steps and 0 on odd ones, so every TF_ and TFF_ block goes through both
  // its enabled and its disabled path within two steps.
  const std::int32_t enable = CURSTEP % 2 == 0 ? 1 : 0;
  double y = 0;
  std::int32_t iy = 0;
  // Fixed-size local arrays: the test's own buffers add nothing to the allocation count. xs serves
  // as both axes of TABLE_INTERP's table and as the input of the array blocks.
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
  // The run routines read the state their checks wrote in BeginPass, so Step must follow a
  // BeginPass on the same storage.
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

// Step 0 carries the begin pass and a first step, both before the baseline is read. Whatever they
// set up is therefore left out, and only steps 1 to 200 are measured.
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
    // sin(0.05 n) has a period of about 126 steps, so 200 steps take the input over its full swing
    // of -1 to 1, both rising and falling.
    Step(std::sin(0.05 * n));
  }
  EXPECT_EQ(test::g_allocations, before);
  // Storage is reset for the tests that follow.
  storage::reset_storage_state();
}

// Sources driving the network, event, logic and firing blocks and the
// phase-locked loops on its node voltages, every step through the network
// solution.
void SourceAndConverterBlocks() {
  // on follows the sign of sin(300 t), which is positive for about 10.5 ms. At 50 us a step that
  // is about 209 steps, so the 400 steps of the test give the triggered blocks both a rising and a
  // falling edge.
  const double t = TIME;
  const std::int32_t on = std::sin(300.0 * t) > 0.0 ? 1 : 0;
  const double x = std::sin(377.0 * t);
  double pair[2];
  double y = 0.0, ao = 0.0, bo = 0.0, co = 0.0, th = 0.0, err = 0.0, f = 0.0;
  std::int32_t q = 0, qb = 0, out = 0, fresh = 0;
  SGEN11(5, 1.0, 50.0, 2, 1, 10, 0.0);
  ESYS1(1, 1, 2, 3, 100.0, 314.159, 0.0);
  EBR3P2(1, 4, 5, 6, 100.0, 314.159, 0.0, 0.01);
  EBR1P2(1, 4, 50.0, 314.159, 0.0, 0.01, 0);
  PHASE_ACC(314.159);
  ROT3PH(VNODE(1, 1), VNODE(2, 1), VNODE(3, 1), ao, bo, co, 50.0);
  KALVO_ZCD(x, pair);
  ZCD_DIR(x);
  KALVO_SONON(x, 0.1, 0.002, 1, pair);
  KALVO_BINON(x, 0.2, -x, 0.2, 1, pair);
  MONOSTABLE(on, 0.002);
  SAMPLER(x, 120.0, 0, 0.0, 0);
  EDGE_MONOSTABLE(on, 0.002);
  FLIPFLOP_SR(on, 1 - on, 0, 0, on, q, qb);
  ON_DELAY(on, 0.002);
  LAG_LIMITED(x, 0.01, -0.5, 0.5);
  ONOFF_DELAY(on, 1 - on, 0.002, 0.003, 0, out);
  UPDOWN_TIMER(on, 1 - on, 0.01, 0.02, 0);
  XOR_SIGN(x, std::cos(377.0 * t), y);
  PLL_ASIN(VNODE(1, 1), VNODE(2, 1), VNODE(3, 1), 100.0, 5000.0, 110.0, 50.0, f, th, err);
  PLL_ATAN(VNODE(1, 1), VNODE(2, 1), VNODE(3, 1), 100.0, 5000.0, 110.0, 50.0, 0.0, 0.002, th, err, f);
  PLL_ATAN_WIDE(VNODE(1, 1), VNODE(2, 1), VNODE(3, 1), 100.0, 5000.0, 110.0, 50.0, 0.0, 0.002, th, err, f);
  PLL_RUN(VNODE(1, 1), VNODE(2, 1), VNODE(3, 1), 100.0, 5000.0, 0.0, 0.002, 1.2, 0.8, th, err, f);
  FIRE_BLOCK(on, 0, 5, 0, 0.002);
  FIRE_LIMIT_RUN(on, 0, 0, out, 0.002);
  // Only the first angle comes from the PLL output th; the other five start at 0.
  double angles[6] = {th, 0, 0, 0, 0, 0};
  SIX_ANGLES(0, angles);
  const double d[6] = {1e-3, 2e-3, 3e-3, 4e-3, 5e-3, 6e-3};
  VALVE_ANGLES6(angles, d, 1.0, 50.0, ao, bo, co);
  ZC_ANGLE(x, -x, y, on, 50.0, fresh);
  LIMIT_CHAR_COS(0.5, 0.6, 0.4 + 0.1 * x, 0.3, 0.4, 0.5, 0.9, 0.8, 0.3, 0.1, ao, bo);
}

TEST(ControlBlockSteps, SourcesEventsLogicPllAndFiringAllocateNothing) {
  nettest::begin_case({.nodes = 6, .branches = 12, .stor = 200}, 50e-6);
  // Each of the six nodes has a source branch from node 0 of r 1 and, below, a branch of r 9 back
  // to node 0, so the node voltages the sources and PLLs read are driven.
  for (std::int32_t k = 1; k <= 6; ++k) nettest::add_branch(1, {.from = 0, .to = k, .r = 1.0, .source = true});
  for (std::int32_t k = 1; k <= 6; ++k) nettest::add_branch(1, {.from = k, .to = 0, .r = 9.0});
  nettest::end_case();
  nettest::start_run();
  // The first routine carries the checks, PLL_CHK and FIRE_LIMIT_CHK; the second,
  // SourceAndConverterBlocks, is the per-step routine.
  const nettest::Models m{[] {
                            PLL_CHK(110.0, 50.0);
                            FIRE_LIMIT_CHK(3);
                          },
                          SourceAndConverterBlocks};
  // The first network step is taken before the count is read, so the 399 steps after it must
  // allocate nothing.
  nettest::step(m, 400);
  const long before = test::g_allocations;
  for (int n = 1; n < 400; ++n) nettest::step(m, 400);
  EXPECT_EQ(test::g_allocations, before);
  nettest::reset_network_state();
}

}  // namespace
}  // namespace kalvo
