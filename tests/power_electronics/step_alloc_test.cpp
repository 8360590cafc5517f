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

}  // namespace
}  // namespace kalvo::nettest
