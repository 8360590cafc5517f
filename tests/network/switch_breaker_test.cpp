// Breakers switching inside a step: the passes of the step, the currents
// around the switching instant and the number of factorisations; a breaker
// opening at the current zero of a sine-fed RL circuit.

#include <cmath>
#include <tuple>
#include <vector>

#include "net_test_util.hpp"
#include "network/switching.hpp"

namespace kalvo::nettest {
namespace {

constexpr double kDelt = 50e-6;
constexpr double kE = 100.0;
constexpr double kRs = 1.0;
constexpr double kR = 4.0;
constexpr double kL = 0.01;
constexpr double kRon = 1.0;
constexpr double kRoff = 1e6;
constexpr int kClose = 1500;  // the breaker closes in this step ...
constexpr double kAt = 0.3;   // ... at this fraction of it
constexpr int kSteps = 3000;

struct BreakerCase {
  std::int32_t src = 0, load = 0, brk = 0;
};
BreakerCase g_case;

// DC source behind kRs at node 1, R-L load and a breaker from node 1 to
// ground; the breaker model defines the switch and arms it to close at a
// time inside step kClose.
void build(bool sparse) {
  begin_case({.nodes = 1, .branches = 3}, kDelt);
  g_case.src = add_branch(1, {.from = 0, .to = 1, .r = kRs, .source = true, .e = kE});
  g_case.load = add_branch(1, {.from = 1, .to = 0, .r = kR, .l = kL});
  g_case.brk = add_branch(1, {.from = 1, .to = 0, .r = kRon, .switched = true});
  end_case();
  USE_SPARSE = sparse;
  SPARSE_LIMIT = 0;
}

void breaker_model() {
  if (ISINITSTEP) {
    SWITCH_DEF(1, g_case.brk, kRon, kRoff, 0.0, 0.0, "BREAKER");
    SWITCH_OFF(1, g_case.brk, 8, (kClose - 1 + kAt) * kDelt);
  }
}

// Solves of the sparse path, which counts one per solution pass.
long long solves() { return sparse::stats().solves; }

class Breaker : public NetworkTest {};

TEST_F(Breaker, ClosesInsideTheStepWithInterpolationResolutionAndHalfStep) {
  for (bool remove : {true, false}) {
    SCOPED_TRACE(remove);
    build(true);
    REMOVE_CHATTER(1) = remove;
    const Models m{nullptr, breaker_model};
    start_run();
    long long passes_at_close = 0;
    for (int k = 0; k < kSteps; ++k) {
      const long long before = solves();
      step(m, kSteps);
      const int stepno = k;  // CURSTEP during the step
      if (stepno == kClose) passes_at_close = solves() - before;
      if (stepno > 0 && stepno != kClose && stepno < kSteps) {
        ASSERT_EQ(solves() - before, 1) << "step " << stepno;
      }
      const bool closed = stepno >= kClose;
      EXPECT_EQ(OPENBR(g_case.brk, 1), !closed);
      // The source feeds the load and the breaker.
      ASSERT_NEAR(CBR(g_case.src, 1), CBR(g_case.load, 1) + CBR(g_case.brk, 1), 1e-12);
      // The breaker current follows its open and closed resistances.
      ASSERT_TRUE(near_rel(CBR(g_case.brk, 1), VNODE(1, 1) / (closed ? kRon : kRoff), 1e-12));
      if (stepno == kClose - 1) {
        // DC steady state before the closing (1e6 ohm in parallel).
        const double rp = kR * kRoff / (kR + kRoff);
        EXPECT_TRUE(near_rel(VNODE(1, 1), kE * rp / (kRs + rp), 1e-9));
      }
      if (stepno == kClose) {
        // Hand-worked passes of the closing step on the trapezoidal
        // companion of the load, i = G v + h (G = 1/(R + 2L/dt)), from the
        // DC steady state: solution over the whole step and linear
        // interpolation to the instant; re-solution there with the breaker
        // closed and the same h; new history; solutions over a whole step
        // from each pass start, interpolated to the pass length.
        const double g = 1.0 / (kR + 2.0 * kL / kDelt);
        const double k2 = g * (2.0 * kL / kDelt - kR);
        const double rp = kR * kRoff / (kR + kRoff);
        const double v0 = kE * rp / (kRs + rp);
        const double i0 = v0 / kR;
        double h = i0 - g * v0;  // steady state: the pass to the instant changes nothing
        const double gsw = 1.0 / kRon;
        double v = (kE / kRs - h) / (1.0 / kRs + gsw + g);  // re-solution
        double i = g * v + h;
        double done = kAt;
        for (double len : remove ? std::vector<double>{0.5, 0.2} : std::vector<double>{0.7}) {
          h = g * v + k2 * i;
          const double vn = (kE / kRs - h) / (1.0 / kRs + gsw + g);
          const double in = g * vn + h;
          v += (vn - v) * len;
          i += (in - i) * len;
          done += len;
        }
        EXPECT_NEAR(done, 1.0, 1e-15);
        EXPECT_TRUE(near_rel(VNODE(1, 1), v, 1e-9));
        EXPECT_TRUE(near_rel(CBR(g_case.load, 1), i, 1e-9));
        // Close to the continuous response 0.7 of a step after the
        // closing: L with R plus source and breaker resistances in parallel.
        const double rq = kRs * kRon / (kRs + kRon);
        const double iinf = kE * (rq / kRs) / (kR + rq);
        const double tau = kL / (kR + rq);
        EXPECT_NEAR(CBR(g_case.load, 1), iinf + (i0 - iinf) * std::exp(-(1.0 - kAt) * kDelt / tau), 0.15);
      }
    }
    // Interpolation pass up to the instant, re-solution there, then the
    // rest of the step: cut to half a step when chatter removal is on.
    EXPECT_EQ(passes_at_close, remove ? 4 : 3);
    // The first step and the closing.
    EXPECT_EQ(NFACTOR(1), 2);
    // Final steady state with the breaker closed.
    const double rq = kRs * kRon / (kRs + kRon);
    EXPECT_TRUE(near_rel(CBR(g_case.load, 1), kE * (rq / kRs) / (kR + rq), 1e-9));
    reset_network_state();
  }
}

// Sine-fed RL circuit through a breaker armed for current zero: it opens
// at the interpolated zero inside the step, not at a step boundary. The
// switch's owner record (a device record) receives the instant of each
// turn-off, which the test reads back.
TEST_F(Breaker, OpensAtTheInterpolatedCurrentZero) {
  static constexpr double kW = 2.0 * 3.14159265358979323846 * 50.0;
  static constexpr double kRl = 10.0;
  static constexpr double kLl = 0.05;
  static constexpr double kRsrc = 0.01;
  static constexpr double kRbrk = 1e-3;
  static constexpr double kT0 = 0.37 * kDelt;  // current zero after t = 0
  static double phase;
  static std::int32_t src, brk, load;
  begin_case({.nodes = 2, .branches = 3}, kDelt);
  src = add_branch(1, {.from = 0, .to = 1, .r = kRsrc, .source = true});
  brk = add_branch(1, {.from = 1, .to = 2, .r = kRbrk, .switched = true});
  load = add_branch(1, {.from = 2, .to = 0, .r = kRl, .l = kLl});
  end_case();
  const double rt = kRl + kRsrc + kRbrk;
  phase = std::atan2(kW * kLl, rt) - kW * kT0;  // i = I sin(w (t - t0)) in steady state
  // Owner record of a device: kind 12 (not a diode), model positions.
  THISBR(brk, 1) = 1;
  STORI(1) = 12;
  STORI(3) = 1;  // STORF position
  STORI(8) = 1;  // STOR position
  STORF(2) = 0.0;
  STORF(3) = 0.0;
  constexpr int kArm = 2000;  // 0.1 s: the offset of the start has died out
  const Models m{nullptr, [] {
                   EBR(src, 1) = 100.0 * std::sin(kW * TIME + phase);
                   if (ISINITSTEP) {
                     SWITCH_DEF(1, brk, kRbrk, 1e6, 0.0, 0.0, "BREAKER");
                     SWITCH_ON(1, brk, 6, 0.0);
                   }
                   if (CURSTEP == kArm) SWITCH_ON(1, brk, 2, 0.0);
                 }};
  start_run();
  double before_zero = 0.0;
  for (int k = 0; k <= kArm + 1; ++k) {
    step(m, 3000);
    if (k == kArm) before_zero = CBR(load, 1);
  }
  // The first zero after arming: t = 0.1 s + t0, inside step kArm + 1.
  const double tz = kArm * kDelt + kT0;
  EXPECT_TRUE(OPENBR(brk, 1));
  EXPECT_NEAR(STOR(1 + 11), tz, 0.01 * kDelt);
  EXPECT_GT(std::fabs(STOR(1 + 11) - kArm * kDelt), 0.3 * kDelt);
  // Just before the zero the current was on its way down, after it the
  // open breaker carries next to nothing.
  EXPECT_GT(std::fabs(before_zero), 0.01);
  EXPECT_LT(std::fabs(CBR(load, 1)), 1e-3);
  EXPECT_NEAR(CBR(brk, 1), CBR(load, 1), 1e-12);
}

// Two breakers closing at 0.3 and 0.3 + d of one step: with d = 5e-5 of a
// step both close at one instant (one factorisation more), with d = 2e-4
// the second closes in a pass of its own.
TEST_F(Breaker, CloseSwitchingsAreTakenTogether) {
  for (auto [d, factors, passes] : {std::tuple{5e-5, 2, 4}, std::tuple{2e-4, 3, 6}}) {
    SCOPED_TRACE(d);
    static double gap;
    static std::int32_t b2;
    gap = d;
    begin_case({.nodes = 1, .branches = 4}, kDelt);
    g_case.src = add_branch(1, {.from = 0, .to = 1, .r = kRs, .source = true, .e = kE});
    g_case.load = add_branch(1, {.from = 1, .to = 0, .r = kR, .l = kL});
    g_case.brk = add_branch(1, {.from = 1, .to = 0, .r = kRon, .switched = true});
    b2 = add_branch(1, {.from = 1, .to = 0, .r = kRon, .switched = true});
    end_case();
    USE_SPARSE = true;
    SPARSE_LIMIT = 0;
    const Models m{nullptr, [] {
                     if (ISINITSTEP) {
                       SWITCH_DEF(1, g_case.brk, kRon, kRoff, 0.0, 0.0, "BREAKER");
                       SWITCH_DEF(1, b2, kRon, kRoff, 0.0, 0.0, "BREAKER");
                       SWITCH_OFF(1, g_case.brk, 8, (10 - 1 + kAt) * kDelt);
                       SWITCH_OFF(1, b2, 8, (10 - 1 + kAt + gap) * kDelt);
                     }
                   }};
    start_run();
    long long at_close = 0;
    for (int k = 0; k < 12; ++k) {
      const long long before = solves();
      step(m, 12);
      if (k == 10) at_close = solves() - before;
    }
    EXPECT_FALSE(OPENBR(g_case.brk, 1));
    EXPECT_FALSE(OPENBR(b2, 1));
    EXPECT_EQ(NFACTOR(1), factors);
    // Taken apart: the pass up to the second instant and its re-solution.
    EXPECT_EQ(at_close, passes);
    EXPECT_NEAR(CBR(g_case.src, 1), CBR(g_case.load, 1) + CBR(g_case.brk, 1) + CBR(b2, 1), 1e-12);
    reset_network_state();
  }
}

}  // namespace
}  // namespace kalvo::nettest
