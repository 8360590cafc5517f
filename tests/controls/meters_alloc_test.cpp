// The meters and the frequency scanner allocate nothing in the step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "controls/freq_scanner.hpp"
#include "controls/meters_cycle.hpp"
#include "controls/meters_freq.hpp"
#include "controls/meters_phase.hpp"
#include "controls/meters_power.hpp"
#include "controls/meters_rms.hpp"
#include "tests/controls/meter_test_util.hpp"

namespace kalvo::test {
// The allocation counter of tests/common/counting_new.hpp, whose operators
// another file of this test program defines.
inline long g_allocations = 0;
}  // namespace kalvo::test

namespace kalvo {
namespace {

// Runs every meter and the scanner once for step N, in the same order each step, on 100 V peak 50
// Hz phases 2 rad apart at nodes 1..3, with branch currents a tenth of those voltages.
void Step(int n) {
  test::StartStep(n);
  const double w = 2.0 * 3.141592653589793 * 50.0;
  for (int k = 0; k < 3; ++k) VNODE(k + 1, 1) = 100.0 * std::sin(w * TIME - 2.0 * k);
  for (int k = 1; k <= 3; ++k) CBR(k, 1) = 0.1 * VNODE(k, 1);
  // The monitor is set up only on the first step, before the FWAV22_RUN call that needs it.
  if (ISINITSTEP) FWAV22_SET(170.0, 50.0, 0.05);
  NRTCF = 1;
  // The 63-entry arrays match the harmonic count passed to ON_LINE_FFT.
  double mag[63], ph[63], dc = 0, out = 0, frac = 0, w1 = 0, d = 0, v = 0;
  std::int32_t slot = 0, ns = 0, k = 0;
  ON_LINE_FFT(1, 1, 63, 1, 0, 50.0, VNODE(1, 1), slot, mag, ph, dc);
  LPF6_POLES(VNODE(1, 1), 300.0, 1.0, 3.86, 7.46, 9.14, 7.46, 3.86, 1.0, Logical(false));
  // A 1 goes to FREQ_FROM_PH only on steps where the scanner reports slot 1.
  FREQ_FROM_PH(slot == 1 ? 1 : 0, 1, ph[0], 50.0, out);
  double ma[3] = {1, 1, 1}, mb[3] = {1, 1, 1}, mc[3] = {1, 1, 1}, pa[3] = {0, 0, 0}, pb[3] = {2, 2, 2},
         pc[3] = {4, 4, 4};
  SEQ_COMPS(3, 1, ma, mb, mc, pa, pb, pc);
  P3PH3(1, 1, 2, 3, 0.01, 0);
  Q3PH3(1, 1, 2, 3, 0.01, 1);
  PQVI1PH(1, 1, 1, 0.02);
  RMSFUND_V(1, 1, 2, 0.02, 50.0, 0.0);
  CRMS11(1, 1, 0.02, 50.0, 0.0);
  VLLRMS3(1, 1, 2, 3, 0.02);
  PEAKHOLD(VNODE(1, 1), 100.0);
  VMAGPU3(1, 2, 3, 1, 1.0, 170.0, w, out);
  SAMPCLK(32, 50.0, frac, ns, k);
  SAMPHOLD(k, frac, VNODE(1, 1), out);
  MOVAVG(k, 32, VNODE(1, 1), 0.0, out);
  CYCRMS(32, 50.0, VNODE(1, 1), 1.0, 0.0, out);
  CYCRMS3V(32, 1, 1, 2, 3, 50.0, 1.0, 0.0, out);
  PHASEDIFF(VNODE(1, 1), 0.0, w, 100.0);
  PHASE1(1, 0, VNODE(1, 1), 0.02, 50.0, out);
  PHASE3(1, 0, VNODE(1, 1), VNODE(2, 1), VNODE(3, 1), 0.02, 50.0, out);
  const double vv[3] = {VNODE(1, 1), VNODE(2, 1), VNODE(3, 1)};
  FWAV22_RUN(vv, w1, d, v);
  FWAV22(vv[0], vv[1], vv[2], 170.0, w, 0.05, out, w1, d, v);
}

using MeterSteps = test::MeterTest;

// Branches 1..3 run from nodes 1..3 to ground, so the branch meters measure at those nodes.
TEST_F(MeterSteps, AllocateNothing) {
  for (int k = 1; k <= 3; ++k) {
    IEF(k, 1) = k;
    IET(k, 1) = 0;
  }
  // Steps 0 and 1 are run before the count is read, so allocation while setting up on the first
  // steps is allowed; the next 1998 steps must make none.
  Step(0);
  Step(1);
  const long before = test::g_allocations;
  for (int n = 2; n < 2000; ++n) Step(n);
  EXPECT_EQ(test::g_allocations, before);
}

}  // namespace
}  // namespace kalvo
