// Ideal branches: an ideal voltage source eliminated from the matrix,
// ideal switches, sources in parallel and loops of ideal branches.

#include "net_test_util.hpp"
#include "network/switching.hpp"

namespace kalvo::nettest {
namespace {

constexpr double kDelt = 50e-6;

class Ideal : public NetworkTest {};

// Marks branch b of subsystem 1 ideal, as the branch reader does for a
// resistance under the ideal-branch threshold.
void make_ideal(std::int32_t b) {
  IDEALBR(b, 1) = true;
  GEQ(b, 1) = GEQD(b, 1) = 0.0;
  IDEALSS(1) = true;
}

TEST_F(Ideal, IdealSourceGivesExactVoltagesAndCurrents) {
  // Dense; the sparse solver on dense matrices; on matrices held on their
  // pattern.
  for (int path : {0, 1, 2}) {
    SCOPED_TRACE(path);
    const bool sparse = path > 0;
    begin_case({.nodes = 2, .branches = 4, .sparse = path == 2}, kDelt);
    const std::int32_t src = add_branch(1, {.from = 0, .to = 1, .source = true, .e = 100.0});
    const std::int32_t r1 = add_branch(1, {.from = 1, .to = 0, .r = 4.0});
    const std::int32_t r2 = add_branch(1, {.from = 1, .to = 2, .r = 6.0});
    const std::int32_t r3 = add_branch(1, {.from = 2, .to = 0, .r = 4.0});
    make_ideal(src);
    end_case();
    USE_SPARSE = sparse;
    SPARSE_LIMIT = 0;
    start_run();
    const Models m{};
    for (int k = 0; k < 5; ++k) {
      step(m, 5);
      EXPECT_NEAR(VNODE(1, 1), 100.0, 1e-12);
      EXPECT_NEAR(VNODE(2, 1), 40.0, 1e-12);
      EXPECT_NEAR(CBR(r1, 1), 25.0, 1e-12);
      EXPECT_NEAR(CBR(r2, 1), 10.0, 1e-12);
      EXPECT_NEAR(CBR(r3, 1), 10.0, 1e-12);
      EXPECT_NEAR(CBR(src, 1), 35.0, 1e-12);
    }
    reset_network_state();
  }
}

TEST_F(Ideal, ChainOfIdealBranchesCarriesTheLoadCurrent) {
  // Source 0 -> 1 ideal, ideal links 1 -> 2 and 3 -> 2, load 3 -> 0.
  begin_case({.nodes = 3, .branches = 4}, kDelt);
  const std::int32_t src = add_branch(1, {.from = 0, .to = 1, .source = true, .e = 50.0});
  const std::int32_t l1 = add_branch(1, {.from = 1, .to = 2});
  const std::int32_t l2 = add_branch(1, {.from = 3, .to = 2});
  const std::int32_t load = add_branch(1, {.from = 3, .to = 0, .r = 5.0});
  for (std::int32_t b : {src, l1, l2}) make_ideal(b);
  end_case();
  start_run();
  const Models m{};
  for (int k = 0; k < 3; ++k) step(m, 3);
  for (std::int32_t n = 1; n <= 3; ++n) EXPECT_NEAR(VNODE(n, 1), 50.0, 1e-12);
  EXPECT_NEAR(CBR(load, 1), 10.0, 1e-12);
  EXPECT_NEAR(CBR(src, 1), 10.0, 1e-12);
  EXPECT_NEAR(CBR(l1, 1), 10.0, 1e-12);
  EXPECT_NEAR(CBR(l2, 1), -10.0, 1e-12);
}

TEST_F(Ideal, SourcesInParallelStop) {
  begin_case({.nodes = 1, .branches = 3}, kDelt);
  const std::int32_t a = add_branch(1, {.from = 0, .to = 1, .source = true, .e = 100.0});
  const std::int32_t b = add_branch(1, {.from = 0, .to = 1, .source = true, .e = 90.0});
  add_branch(1, {.from = 1, .to = 0, .r = 4.0});
  make_ideal(a);
  make_ideal(b);
  end_case();
  start_run();
  const Stop r = capture_stop([] { step(Models{}, 2); });
  EXPECT_TRUE(r.stopped);
  EXPECT_TRUE(r.has("Short circuited or parallel ideal voltage source between nodes ")) << r.out;
  EXPECT_TRUE(r.has("0 and 1 of subsystem 1")) << r.out;
  EXPECT_TRUE(r.has("SCTEST")) << r.out;
}

TEST_F(Ideal, LoopOfThreeIdealBranchesStops) {
  begin_case({.nodes = 3, .branches = 6}, kDelt);
  add_branch(1, {.from = 0, .to = 1, .r = 1.0, .source = true, .e = 10.0});
  const std::int32_t a = add_branch(1, {.from = 1, .to = 2});
  const std::int32_t b = add_branch(1, {.from = 2, .to = 3});
  const std::int32_t c = add_branch(1, {.from = 3, .to = 1});
  add_branch(1, {.from = 3, .to = 0, .r = 2.0});
  for (std::int32_t k : {a, b, c}) make_ideal(k);
  end_case();
  start_run();
  const Stop r = capture_stop([] { step(Models{}, 2); });
  EXPECT_TRUE(r.stopped);
  EXPECT_TRUE(r.has("Ideal loop processing is incomplete")) << r.out;
  EXPECT_TRUE(r.has("IDLCUR")) << r.out;
}

TEST_F(Ideal, TwoParallelIdealBranchesShareTheCurrent) {
  begin_case({.nodes = 2, .branches = 5}, kDelt);
  add_branch(1, {.from = 0, .to = 1, .r = 1.0, .source = true, .e = 10.0});
  const std::int32_t a = add_branch(1, {.from = 1, .to = 2});
  const std::int32_t b = add_branch(1, {.from = 1, .to = 2});
  const std::int32_t load = add_branch(1, {.from = 2, .to = 0, .r = 4.0});
  make_ideal(a);
  make_ideal(b);
  end_case();
  start_run();
  for (int k = 0; k < 2; ++k) step(Models{}, 2);
  EXPECT_NEAR(VNODE(2, 1), 8.0, 1e-12);
  EXPECT_NEAR(CBR(load, 1), 2.0, 1e-12);
  EXPECT_NEAR(CBR(a, 1) + CBR(b, 1), 2.0, 1e-12);
}

TEST_F(Ideal, LoweringCoversEveryIdealBranchTouched) {
  begin_case({.nodes = 8, .branches = 4}, kDelt);
  const std::int32_t a = add_branch(1, {.from = 6, .to = 3});
  const std::int32_t b = add_branch(1, {.from = 8, .to = 5});
  make_ideal(a);
  make_ideal(b);
  MXINV(1) = 6;  // 6-3 straddles: down to 3; 8-5 lies above
  IDLMXINV(1);
  EXPECT_EQ(MXINV(1), 3);
  MXINV(1) = 7;  // 8-5 straddles 7 -> 5, then 6-3 straddles 5 -> 3
  IDLMXINV(1);
  EXPECT_EQ(MXINV(1), 3);
}

// An ideal switch closing and opening again in a subsystem solved by the
// sparse solver: the elimination changes the matrix pattern, the wrapper
// analyses the new pattern and the results stay exact.
TEST_F(Ideal, IdealSwitchInASparseSubsystem) {
  for (bool held : {false, true}) {
  SCOPED_TRACE(held);
  reset_network_state();
  static std::int32_t sw;
  begin_case({.nodes = 3, .branches = 5, .sparse = held}, kDelt);
  add_branch(1, {.from = 0, .to = 1, .r = 1.0, .source = true, .e = 100.0});
  add_branch(1, {.from = 1, .to = 3, .r = 2.0});
  add_branch(1, {.from = 3, .to = 0, .r = 2.0});
  sw = add_branch(1, {.from = 1, .to = 2, .r = 1.0, .switched = true});
  // Node 2 is joined to node 3 only through the eliminated node 1: the
  // closed switch puts a new position (2, 3) in the matrix.
  const std::int32_t load = add_branch(1, {.from = 2, .to = 0, .r = 4.0});
  end_case();
  USE_SPARSE = true;
  SPARSE_LIMIT = 0;
  const Models m{nullptr, [] {
                   if (ISINITSTEP) {
                     SWITCH_DEF(1, sw, 1e-10, 1e6, 0.0, 0.0, "IDEALSW");
                     SWITCH_OFF(1, sw, 8, 3.5 * kDelt);
                   }
                   if (CURSTEP == 8) SWITCH_OFF(1, sw, 6, 0.0);
                 }};
  start_run();
  for (int k = 0; k < 12; ++k) {
    step(m, 12);
    SCOPED_TRACE(k);
    const bool closed = k >= 4 && k < 8;
    EXPECT_EQ(static_cast<bool>(IDEALBR(sw, 1)), closed);
    if (closed) {
      // 100 V behind 1 ohm into 4 ohm parallel with 4 ohm: 2 ohm.
      EXPECT_NEAR(VNODE(1, 1), 100.0 * 2.0 / 3.0, 1e-9);
      EXPECT_NEAR(VNODE(2, 1), VNODE(1, 1), 1e-12);
      EXPECT_NEAR(CBR(sw, 1), CBR(load, 1), 1e-12);
      EXPECT_NEAR(CBR(load, 1), VNODE(1, 1) / 4.0, 1e-9);
    } else if (k > 0) {
      const double rp = 4.0 * (1e6 + 4.0) / (4.0 + 1e6 + 4.0);
      EXPECT_NEAR(VNODE(1, 1), 100.0 * rp / (1.0 + rp), 1e-9);
    }
  }
  // The first pattern, the closed one, and the first again after opening.
  EXPECT_EQ(sparse::stats().analyses, 3);
  EXPECT_EQ(sparse::stats().rebuilds, 2);
  EXPECT_EQ(sparse::stats().fallbacks, 0);
  }
}

}  // namespace
}  // namespace kalvo::nettest
