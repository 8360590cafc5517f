// The machines' steps allocate nothing: a counting operator new around many
// steps of both machine models, saturation and the inertia included.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <new>

#include "../network/net_test_util.hpp"
#include "machines/induction_machine.hpp"
#include "machines/pm_machine.hpp"

#include "tests/common/counting_new.hpp"

namespace kalvo::nettest {
namespace {

constexpr double kDelt = 50e-6;

TEST(MachineStepAllocation, StepsAllocateNothing) {
  reset_network_state();
  // Twelve switched branches to ground on nodes 1..3: branches 1..6 go to the permanent-magnet
  // machine and 7..12 to the induction machine, as the run calls below pass them.
  begin_case({.nodes = 4, .branches = 16, .stor = 400}, kDelt);
  for (int k = 1; k <= 3; ++k) add_branch(1, {.from = k, .to = 0, .r = 1e6, .switched = true});
  for (int k = 1; k <= 3; ++k) add_branch(1, {.from = k, .to = 0, .r = 1e6, .switched = true});
  for (int k = 1; k <= 3; ++k) add_branch(1, {.from = k, .to = 0, .r = 1e6, .switched = true});
  for (int k = 1; k <= 3; ++k) add_branch(1, {.from = k, .to = 0, .r = 1e6, .switched = true});
  end_case();
  const std::array<double, 5> r{0.01, 0.05, 0.04, 0.0, 0.0};
  const std::array<double, 12> p{3.0, 0.1, 0.1, 0.2, 0, 0, 0.01, 0, 0, 0, 0, 0};
  const std::array<double, 10> lx{0.0, 1.0, 2.0, -1.0}, ly{0.0, 1.0, 1.5, -1.0};
  const std::array<double, 10> mx{0.0, 0.2, 10.0, -1.0}, my{0.0, 0.2, 5.1, -1.0};
  const auto step = [&](int n) {
    TIME = n * kDelt;
    ISINITSTEP = n == 1;
    // Every call starts reading its data and state at the first storage slot again, so each step
    // reuses the same slots.
    NRTCF = NRTCI = NRTCL = NSTORF = 1;
    NEXC = 0;
    if (n == 1) {
      PM_MACHINE2_CHK(13.8, 10.0, 60.0, 1.0, 0.6, 1.0, 0.6, 0.1, 0.02, 0.05, 0.05, 1.0, 0.0, 0.0, 0.0, 0.1, 0.5);
      INDUCMC2_CHK(1, 2, 1.0, 2.4, 376.99111843077515, 0.2, 0.0, 1.0, 0.0, 0.0, r.data(), p.data(), lx.data(),
                   ly.data(), mx.data(), my.data());
      // The checks moved the pointers, so they go back to 1 before the first run of the models.
      NRTCF = NRTCI = NRTCL = 1;
    }
    // 376.99 rad/s is 2 pi 60, and 2.0944 is about 2 pi / 3, which gives a balanced three-phase
    // set.
    for (int k = 1; k <= 3; ++k) VNODE(k, 1) = 3.4 * std::cos(376.99111843077515 * TIME - k * 2.0944);
    // Mode 0 with torque 0.1 makes the speed come from the inertia model.
    PM_MACHINE2_RUN(1, 1, 2, 3, 4, 5, 6, 0, 0.0, 0.1);
    INDUCMC2_RUN(1, 7, 8, 9, 10, 11, 12, 0, 0, 0, 0, 0, 0, 0.0, 0, 0.2, 0);
  };
  step(1);
  // The count starts after step 1, which ran the data checks and the first-step set-up.
  const long before = test::g_allocations;
  // 2999 steps of 50 us, about 0.15 s.
  for (int n = 2; n <= 3000; ++n) step(n);
  EXPECT_EQ(test::g_allocations, before);
}

}  // namespace
}  // namespace kalvo::nettest
