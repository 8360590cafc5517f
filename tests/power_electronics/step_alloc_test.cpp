// The switch's step allocates nothing: a counting operator new around many
// steps of a GTO turned on and off by timed gate commands, with and without
// interpolation, and around the dense inversion a model makes in its step.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <new>

#include "../network/net_test_util.hpp"
#include "power_electronics/matrix.hpp"
#include "power_electronics/peswitch.hpp"
#include "power_electronics/svc.hpp"
#include "run/pointers.hpp"

#include "tests/common/counting_new.hpp"

namespace kalvo::nettest {
namespace {

constexpr double kDelt = 50e-6;

TEST(PeSwitchStepAllocation, SwitchingStepsAllocateNothing) {
  reset_network_state();
  begin_case({.nodes = 3, .branches = 3}, kDelt);
  add_branch(1, {.from = 0, .to = 1, .r = 1.0, .source = true});
  const std::int32_t sw = add_branch(1, {.from = 1, .to = 2, .switched = true});
  add_branch(1, {.from = 2, .to = 0, .r = 10.0});
  end_case();
  std::int32_t kind = 2;
  const std::int32_t permflag = 1;
  const auto step = [&](std::int32_t k) {
    RESET_POINTERS_FULL();
    CURSTEP = k;
    TIME = k * kDelt;
    ISINITSTEP = k == 1;
    INTERPOLATE(1) = (k / 50) % 2 == 0;
    const bool on = !OPENBR(sw, 1);
    VNODE(1, 1) = on ? 0.05 : 5.0;
    CBR(sw, 1) = on ? 1.0 : 0.0;
    const std::int32_t gate = (k / 10) % 2 == 0 ? 1 : -1;
    const double offset = 0.5 * kDelt;
    PESWITCH(1, sw, 0.01, 1e6, gate, offset, kind, permflag, 100.0, 50.0, 1.0, 0.0);
  };
  step(1);
  std::array<double, 36> a{}, ainv{}, w{};
  std::array<std::int32_t, 6> ip{}, jp{};
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) a[static_cast<std::size_t>(j * 6 + i)] = 1.0 / (1.0 + i + j) + (i == j ? 1.0 : 0.0);
  int changes = 0;
  bool was_open = OPENBR(sw, 1);
  const long before = test::g_allocations;
  for (std::int32_t k = 2; k <= 400; ++k) {
    step(k);
    if (static_cast<bool>(OPENBR(sw, 1)) != was_open) ++changes;
    was_open = OPENBR(sw, 1);
    MATINV(a.data(), ainv.data(), 6, 36, w.data(), ip.data(), jp.data());
  }
  EXPECT_EQ(test::g_allocations - before, 0);
  EXPECT_GT(changes, 10);  // the steps did switch
  reset_network_state();
}

// The compensator's step: its valves fire and turn off (refined sub-steps)
// and a stage is added while it runs on given voltages.
TEST(SvcStepAllocation, StepsAllocateNothing) {
  reset_network_state();
  begin_case({.nodes = 3, .branches = 6, .stor = 400}, kDelt);
  for (int k = 1; k <= 3; ++k) add_branch(1, {.from = 0, .to = k, .switched = true});
  for (int k = 1; k <= 3; ++k) add_branch(1, {.from = k, .to = 0, .r = 1e6});
  end_case();
  std::int32_t cmd = 0, dir = 0, target = 0;
  const auto step = [&](std::int32_t n) {
    if (n == 1) {
      RESET_POINTERS_FULL();
      ISINITSTEP = true;
      std::int32_t ncap = 4, nc0 = 1;
      SVC(1, 1, 2, 3, 4, 5, 6, 100.0, 230.0, 13.8, 0.5, 0.5, 0.5, 60.0, 0.1, 0.12, 0.05, 100.0, 100.0, 1.0, 1000.0,
          0.1, 0.01, 1e6, 1e5, ncap, nc0, 20.0, 200.0, 4, 4, 0.3, 1.0, 0.0, 1.0, 1.0);
    }
    RESET_POINTERS_FULL();
    ISINITSTEP = n == 1;
    TIME = n * kDelt;
    for (int k = 0; k < 3; ++k) VNODE(k + 1, 1) = 187.8 * std::sin(376.99 * (n - 1) * kDelt - k * 2.0944);
    if (n == 300) cmd = 1;
    SVC_RUN(1, 1, 2, 3, 1.2, cmd, 1, dir, target, 0);
  };
  step(1);
  const long before = test::g_allocations;
  for (std::int32_t n = 2; n <= 1200; ++n) step(n);
  EXPECT_EQ(test::g_allocations - before, 0);
  EXPECT_EQ(target, 2);
  EXPECT_GT(std::fabs(STOR(2 + 23)), 0.1);  // the reactors conduct
  reset_network_state();
}

}  // namespace
}  // namespace kalvo::nettest
