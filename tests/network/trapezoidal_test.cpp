// Step-by-step solutions of small networks against the trapezoidal rule
// worked out by hand, on the dense and on the sparse path.

#include <cmath>
#include <vector>

#include "net_test_util.hpp"
#include "network/sources.hpp"

namespace kalvo::nettest {
namespace {

constexpr double kDelt = 50e-6;
constexpr int kSteps = 200;

struct Options {
  bool sparse = false;
  bool remove_chatter = false;
};

void apply(const Options& o) {
  USE_SPARSE = o.sparse;
  SPARSE_LIMIT = o.sparse ? 0 : 2147483647;
  for (std::int32_t s = 1; s <= NSUBSYS; ++s) REMOVE_CHATTER(s) = o.remove_chatter;
}

// Trajectory of a few quantities, one row per step.
using Rows = std::vector<std::vector<double>>;

// Source E = 100 V behind Rs = 1 ohm at node 1, a series inductance of
// 10 mH from node 1 to node 2, and a resistive ladder: 10 ohm from node 2
// to ground, 2 ohm from node 2 to node 3, 5 ohm from node 3 to ground.
constexpr double kE = 100.0;
constexpr double kRs = 1.0;
constexpr double kL = 0.01;

void add_rl_ladder(std::int32_t s) {
  add_branch(s, {.from = 0, .to = 1, .r = kRs, .source = true, .e = kE});
  add_branch(s, {.from = 1, .to = 2, .l = kL});
  add_branch(s, {.from = 2, .to = 3, .r = 2.0});
  add_branch(s, {.from = 2, .to = 0, .r = 10.0});
  add_branch(s, {.from = 3, .to = 0, .r = 5.0});
}

void build_rl_ladder(const Options& o) {
  begin_case({.nodes = 3, .branches = 5}, kDelt);
  add_rl_ladder(1);
  end_case();
  apply(o);
}

Rows run_rl_ladder(std::int32_t s = 1) {
  start_run();
  Rows rows;
  for (int k = 0; k < kSteps; ++k) {
    step({}, kSteps);
    rows.push_back({VNODE(1, s), VNODE(2, s), VNODE(3, s), CBR(1, s), CBR(2, s), CBR(3, s), CBR(4, s), CBR(5, s)});
  }
  return rows;
}

// Hand solution: the inductance sees E behind R_T = Rs + (10 || (2 + 5)).
// With a = dt/(2L), the trapezoidal rule i(k) = i(k-1) + a (vL(k-1) + vL(k))
// and vL = E - R_T i give i(k) = i_inf + (i_s - i_inf) rho^(k+1), where
// rho = (1 - a R_T)/(1 + a R_T) and i_inf = E/R_T: the case starts at rest
// with its source voltage already in the branch, so the first step first
// solves the start instant (the inductance as its conductance a without
// history: i_s = a E/(1 + a R_T), vL = E/(1 + a R_T)) and then steps once.
void expect_rl_ladder(const Rows& rows) {
  const double req = 10.0 * 7.0 / 17.0;
  const double rt = kRs + req;
  const double a = kDelt / (2.0 * kL);
  const double rho = (1.0 - a * rt) / (1.0 + a * rt);
  const double i_inf = kE / rt;
  const double i_s = a * kE / (1.0 + a * rt);
  for (int k = 0; k < kSteps; ++k) {
    const double i = i_inf + (i_s - i_inf) * std::pow(rho, k + 1);
    const double v1 = kE - kRs * i;
    const double v2 = req * i;
    const double v3 = v2 * 5.0 / 7.0;
    const auto& r = rows[static_cast<std::size_t>(k)];
    SCOPED_TRACE(k);
    EXPECT_TRUE(near_rel(r[0], v1));
    EXPECT_TRUE(near_rel(r[1], v2));
    EXPECT_TRUE(near_rel(r[2], v3));
    EXPECT_TRUE(near_rel(r[3], i));         // source branch, ground to node 1
    EXPECT_TRUE(near_rel(r[4], i));         // inductance
    EXPECT_TRUE(near_rel(r[5], v2 / 7.0));  // 2 ohm
    EXPECT_TRUE(near_rel(r[6], v2 / 10.0));
    EXPECT_TRUE(near_rel(r[7], v3 / 5.0));
  }
  // The first step by number: aR_T = 0.0025 x 87/17, i_s = 0.25/(1 + aR_T),
  // i(0) = (aE + 2 i_s)/(1 + aR_T).
  const double art = 0.0025 * 87.0 / 17.0;
  EXPECT_TRUE(near_rel(rows[0][4], (0.25 + 2.0 * 0.25 / (1.0 + art)) / (1.0 + art)));
  EXPECT_TRUE(near_rel(rows[1][4], (rows[0][4] * (1.0 - art) + 0.5) / (1.0 + art)));
}

// Series R = 10 ohm and C = 50 uF fed by a DC source of 100 V (a source
// model in the branch, ramp time 0) from an uncharged start.
constexpr double kR = 10.0;
constexpr double kC = 50.0;  // uF

Models dc_source_model() {
  return {nullptr, [] { PVSRC1(1, 1, 0.0, false, kE, 0.0, 0.0); }};
}

void build_rc(const Options& o) {
  begin_case({.nodes = 1, .branches = 2}, kDelt);
  add_branch(1, {.from = 0, .to = 1, .r = kR, .source = true});
  add_branch(1, {.from = 1, .to = 0, .c_uf = kC});
  end_case();
  apply(o);
}

// The capacitor current decays as rho^k while it is computed from node
// voltages near E: 40 steps keep it above the cancellation of that
// difference at the 1e-12 level.
constexpr int kRcSteps = 40;

Rows run_rc() {
  start_run();
  const Models m = dc_source_model();
  Rows rows;
  for (int k = 0; k < kRcSteps; ++k) {
    step(m, kRcSteps);
    rows.push_back({VNODE(1, 1), CBR(1, 1), CBR(2, 1)});
  }
  return rows;
}

// Hand solution: G_R = 0.1, G_C = 2C/dt = 2. From v = 0 and no current,
// v(0) = E G_R/(G_R + G_C); then G_R (E - v(k)) = G_C (v(k) - v(k-1)) -
// G_R (E - v(k-1)) gives v(k) = E + (v(0) - E) rho^k, rho = 19/21, and the
// capacitor current G_R (E - v(k)).
void expect_rc(const Rows& rows) {
  const double gr = 1.0 / kR;
  const double gc = 2.0 * kC * 1e-6 / kDelt;
  const double rho = (gc - gr) / (gc + gr);
  const double v0 = kE * gr / (gr + gc);
  EXPECT_DOUBLE_EQ(gc, 2.0);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRcSteps));
  for (int k = 0; k < kRcSteps; ++k) {
    const double v = kE + (v0 - kE) * std::pow(rho, k);
    const double i = gr * (kE - v0) * std::pow(rho, k);
    const auto& r = rows[static_cast<std::size_t>(k)];
    SCOPED_TRACE(k);
    EXPECT_TRUE(near_rel(r[0], v));
    EXPECT_TRUE(near_rel(r[1], i));
    EXPECT_TRUE(near_rel(r[2], i));
  }
  EXPECT_TRUE(near_rel(rows[0][0], 100.0 / 21.0));
  EXPECT_TRUE(near_rel(rows[1][0], 100.0 + (100.0 / 21.0 - 100.0) * 19.0 / 21.0));
}

void expect_same(const Rows& a, const Rows& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k)
    for (std::size_t q = 0; q < a[k].size(); ++q) {
      SCOPED_TRACE(k);
      EXPECT_TRUE(near_rel(a[k][q], b[k][q]));
    }
}

class Trapezoidal : public NetworkTest {};

// Two subsystems with the same ladder, the second on the sparse path, in
// both matrix layouts: each subsystem is solved on its own matrix, and the
// sparse slot of subsystem 2 is made although subsystem 1 has none.
TEST_F(Trapezoidal, TwoSubsystemsInBothLayouts) {
  for (bool per_subsystem : {false, true}) {
    SCOPED_TRACE(per_subsystem);
    begin_case({.nodes = 3, .subsystems = 2, .branches = 5, .per_subsystem = per_subsystem}, kDelt);
    add_rl_ladder(1);
    add_rl_ladder(2);
    end_case();
    apply({});
    USEKLU(2) = true;
    start_run();
    Rows one;
    Rows two;
    for (int k = 0; k < kSteps; ++k) {
      step({}, kSteps);
      one.push_back({VNODE(1, 1), VNODE(2, 1), VNODE(3, 1), CBR(1, 1), CBR(2, 1), CBR(3, 1), CBR(4, 1), CBR(5, 1)});
      two.push_back({VNODE(1, 2), VNODE(2, 2), VNODE(3, 2), CBR(1, 2), CBR(2, 2), CBR(3, 2), CBR(4, 2), CBR(5, 2)});
    }
    expect_rl_ladder(one);
    expect_rl_ladder(two);
    EXPECT_FALSE(USEKLU(1));
    EXPECT_EQ(sparse::slot_count(), 2);
    EXPECT_EQ(sparse::stats().analyses, 1);
    reset_network_state();
  }
}

TEST_F(Trapezoidal, RlLadderDenseFollowsTheHandSolution) {
  build_rl_ladder({});
  const Rows rows = run_rl_ladder();
  expect_rl_ladder(rows);
  EXPECT_FALSE(USEKLU(1));
  EXPECT_EQ(NFACTOR(1), 1);  // factorised once for the whole run
}

TEST_F(Trapezoidal, RcDenseFollowsTheHandSolution) {
  build_rc({});
  expect_rc(run_rc());
}

TEST_F(Trapezoidal, SparsePathEqualsDensePath) {
  build_rl_ladder({});
  const Rows dense_rl = run_rl_ladder();
  build_rl_ladder({.sparse = true});
  const Rows sparse_rl = run_rl_ladder();
  EXPECT_TRUE(USEKLU(1));
  expect_same(sparse_rl, dense_rl);
  expect_rl_ladder(sparse_rl);
  // One analysis; after the first step (the start instant, then the step)
  // the unchanged matrix is only solved.
  EXPECT_EQ(sparse::stats().analyses, 1);
  EXPECT_EQ(sparse::stats().refactors, 1);
  EXPECT_EQ(sparse::stats().solves, kSteps + 1);
  EXPECT_EQ(MXINV(1), NBUS(1) + 1);

  build_rc({});
  const Rows dense_rc = run_rc();
  build_rc({.sparse = true});
  const Rows sparse_rc = run_rc();
  expect_same(sparse_rc, dense_rc);
}

TEST_F(Trapezoidal, SecondRunReusesTheSparseSlot) {
  build_rc({.sparse = true});
  const Rows first = run_rc();
  ASSERT_EQ(sparse::slot_count(), 1);
  const auto after_first = sparse::stats();
  EXPECT_EQ(after_first.analyses, 1);

  // The same case again in this process.
  begin_later_run(2);
  add_branch(1, {.from = 0, .to = 1, .r = kR, .source = true});
  add_branch(1, {.from = 1, .to = 0, .c_uf = kC});
  end_case();
  const Rows second = run_rc();
  expect_same(second, first);
  EXPECT_EQ(sparse::stats().analyses, 1);  // no new analysis
  EXPECT_GT(sparse::stats().refactors, after_first.refactors);
  EXPECT_EQ(sparse::slot_count(), 1);
}

// A capacitor charged to 100 V through the case's initial voltages,
// discharging into 10 ohm, with the default options (interpolation and
// chatter removal on). The first step starts from the initial state: its
// single factorisation is followed by the half-step chatter removal, so the
// first step gives v0 ((1 + rho)/2)^2 and every later step multiplies by
// rho = (G_C - G_R)/(G_C + G_R).
TEST_F(Trapezoidal, InitialVoltagesSurviveIntoTheFirstStep) {
  for (bool sparse : {false, true}) {
    SCOPED_TRACE(sparse);
    begin_case({.nodes = 1, .branches = 2}, kDelt);
    VNODE(1, 1) = 100.0;
    add_branch(1, {.from = 1, .to = 0, .r = kR, .i0 = 100.0 / kR});
    add_branch(1, {.from = 1, .to = 0, .c_uf = kC, .i0 = -100.0 / kR});
    end_case();
    apply({.sparse = sparse, .remove_chatter = true});
    start_run();
    const double gr = 1.0 / kR;
    const double gc = 2.0;
    const double rho = (gc - gr) / (gc + gr);
    const double h = (1.0 + rho) / 2.0;
    for (int k = 0; k < 50; ++k) {
      step({}, 50);
      const double v = 100.0 * h * h * std::pow(rho, k);
      SCOPED_TRACE(k);
      EXPECT_TRUE(near_rel(VNODE(1, 1), v));
      EXPECT_TRUE(near_rel(CBR(1, 1), gr * v));
      EXPECT_TRUE(near_rel(CBR(2, 1), -gr * v));
    }
  }
}

// Without chatter removal the charged capacitor follows the plain rule
// from the first step.
TEST_F(Trapezoidal, ChargedCapacitorWithoutChatterRemoval) {
  begin_case({.nodes = 1, .branches = 2}, kDelt);
  VNODE(1, 1) = 100.0;
  add_branch(1, {.from = 1, .to = 0, .r = kR});
  add_branch(1, {.from = 1, .to = 0, .c_uf = kC, .i0 = -100.0 / kR});
  end_case();
  apply({});
  start_run();
  for (int k = 0; k < 20; ++k) {
    step({}, 20);
    EXPECT_TRUE(near_rel(VNODE(1, 1), 100.0 * std::pow(19.0 / 21.0, k + 1)));
  }
}

}  // namespace
}  // namespace kalvo::nettest
