// The step driver with a breaker: re-formation from the changed row, the
// re-solution at the start instant, equal results on both paths, and no
// memory allocated by the steps.

#include <cmath>
#include <vector>

#include "alloc_count.hpp"
#include "net_test_util.hpp"
#include "network/sources.hpp"
#include "network/switching.hpp"
#include "tests/common/counting_new.hpp"

namespace kalvo::nettest {
namespace {

constexpr double kDelt = 50e-6;

class Driver : public NetworkTest {};

constexpr double kGon = 1.0;
constexpr double kGoff = 1e-6;

// Source 100 V behind 1 ohm at node 1, 4 ohm from node 1 to ground, and a
// breaker from node 1 to ground (1 ohm closed).
std::int32_t build_divider(bool sparse) {
  begin_case({.nodes = 1, .branches = 3}, kDelt);
  add_branch(1, {.from = 0, .to = 1, .r = 1.0, .source = true, .e = 100.0});
  add_branch(1, {.from = 1, .to = 0, .r = 4.0});
  const std::int32_t br = add_branch(1, {.from = 1, .to = 0, .r = 1.0, .switched = true});
  GOFF(br, 1) = kGoff;
  GEQ(br, 1) = GEQD(br, 1) = kGoff;  // starts open
  end_case();
  USE_SPARSE = sparse;
  SPARSE_LIMIT = 0;
  return br;
}

double divider(double g_breaker) {
  const double g = 0.25 + g_breaker;
  return 100.0 / (1.0 + g);  // 100 (1/g) / (1 + 1/g)
}

// The breaker closes at step 5 and opens at step 10 (the model writes its
// conductance; LOWER: the model also lowers MXINV, as switch models do).
void breaker_model(std::int32_t br, bool lower) {
  if (CURSTEP == 5 || CURSTEP == 10) {
    GEQ(br, 1) = CURSTEP == 5 ? kGon : kGoff;
    if (lower) MXINV_LOWER(1, IEF(br, 1), IET(br, 1));
  }
}

TEST_F(Driver, BreakerReformsTheMatrixAndResolvesAtTheStartInstant) {
  for (bool sparse : {false, true}) {
    for (bool lower : {true, false}) {
      SCOPED_TRACE(sparse);
      SCOPED_TRACE(lower);
      static std::int32_t br;
      static bool low;
      br = build_divider(sparse);
      low = lower;
      const Models m{nullptr, [] { breaker_model(br, low); }};
      start_run();
      for (int k = 0; k < 15; ++k) {
        step(m, 15);
        const bool closed = k >= 5 && k < 10;
        SCOPED_TRACE(k);
        EXPECT_TRUE(near_rel(VNODE(1, 1), divider(closed ? kGon : kGoff)));
        // The breaker current on the scale of its closed current.
        EXPECT_NEAR(CBR(br, 1), (closed ? kGon : kGoff) * VNODE(1, 1), 1e-12 * kGon * divider(kGon));
      }
      EXPECT_EQ(NFACTOR(1), 3);  // the first step and the two breaker moves
      if (sparse) {
        EXPECT_EQ(sparse::stats().analyses, 1);
        EXPECT_EQ(sparse::stats().refactors, 3);
        EXPECT_EQ(sparse::stats().fallbacks, 0);
      }
      reset_network_state();
    }
  }
}

// How a subsystem is solved: dense factors; the sparse solver on dense
// matrices (asked for after the matrices exist); the sparse solver with the
// matrices held on their pattern.
enum class Path { DENSE, SPARSE_DENSE_HELD, SPARSE };

// A ladder of R-L sections and shunt capacitors with a breaker to ground
// in the middle, toggled every 10 steps: every path gives the same
// trajectory.
std::vector<double> run_ladder(Path path) {
  constexpr std::int32_t kNodes = 12;
  begin_case({.nodes = kNodes, .branches = 2 * kNodes + 2, .sparse = path == Path::SPARSE}, kDelt);
  add_branch(1, {.from = 0, .to = 1, .r = 0.5, .source = true, .e = 1000.0});
  for (std::int32_t k = 1; k < kNodes; ++k) add_branch(1, {.from = k, .to = k + 1, .r = 0.2, .l = 2e-3});
  for (std::int32_t k = 1; k <= kNodes; ++k) add_branch(1, {.from = k, .to = 0, .c_uf = 5.0});
  add_branch(1, {.from = kNodes, .to = 0, .r = 50.0});
  static std::int32_t br;
  br = add_branch(1, {.from = kNodes / 2, .to = 0, .r = 0.1, .switched = true});
  GOFF(br, 1) = 1e-8;
  end_case();
  USE_SPARSE = path != Path::DENSE;
  SPARSE_LIMIT = 0;
  const Models m{nullptr, [] {
                   if (CURSTEP > 0 && CURSTEP % 10 == 0) {
                     GEQ(br, 1) = GEQ(br, 1) == GON(br, 1) ? GOFF(br, 1) : GON(br, 1);
                     MXINV_LOWER(1, IEF(br, 1), IET(br, 1));
                   }
                 }};
  start_run();
  std::vector<double> out;
  for (int k = 0; k < 100; ++k) {
    step(m, 100);
    for (std::int32_t n = 1; n <= kNodes; ++n) out.push_back(VNODE(n, 1));
    for (std::int32_t b = 1; b <= NBRANCH(1); ++b) out.push_back(CBR(b, 1));
  }
  return out;
}

TEST_F(Driver, LadderWithBreakerSameOnEveryPath) {
  const std::vector<double> dense = run_ladder(Path::DENSE);
  for (Path path : {Path::SPARSE_DENSE_HELD, Path::SPARSE}) {
    SCOPED_TRACE(static_cast<int>(path));
    reset_network_state();
    const std::vector<double> sparse = run_ladder(path);
    ASSERT_EQ(dense.size(), sparse.size());
    double scale = 0.0;
    for (double v : dense) scale = std::max(scale, std::fabs(v));
    for (std::size_t k = 0; k < dense.size(); ++k) {
      SCOPED_TRACE(k);
      // Currents that pass through zero are compared on the case's scale.
      EXPECT_LE(std::fabs(dense[k] - sparse[k]), 1e-12 * std::max(std::fabs(dense[k]), 1e-3 * scale));
    }
    EXPECT_EQ(sparse::stats().fallbacks, 0);
    EXPECT_EQ(sparse::stats().analyses, 1);
    EXPECT_EQ(sparse::stats().rebuilds, 0);
    // Held on its pattern, the subsystem has no dense matrix at all.
    EXPECT_EQ(GETGM(1).data() == nullptr, path == Path::SPARSE);
    EXPECT_EQ(GETGMX(1).data() == nullptr, path == Path::SPARSE);
  }
}

// The packed factor lists of the dense elimination are not sized for a
// subsystem that the sparse solver factorises: a case whose one subsystem
// is sparse needs none of the strict triangle its node count would give.
TEST_F(Driver, SparseSubsystemTakesNoFactorListRoom) {
  for (bool sparse : {false, true}) {
    SCOPED_TRACE(sparse);
    constexpr std::int32_t kNodes = 40;
    begin_case({.nodes = kNodes, .branches = kNodes, .sparsity = kNodes * (kNodes - 1) / 2 + 1, .sparse = sparse},
               kDelt);
    for (std::int32_t k = 1; k <= kNodes; ++k) add_branch(1, {.from = k, .to = 0, .r = 1.0});
    end_case();
    EXPECT_EQ(SPLISTA.extent(1), sparse ? 1 : NDAVAIL(nd::SPARSITY));
    reset_network_state();
  }
}

// A model that joins two nodes that no branch joins, during the run: the
// matrix gains two positions outside its pattern, which the sparse paths
// take in by analysing the new pattern. The reference is the dense path
// with a switched branch in the same place that closes at the same step.
std::vector<double> run_ladder_with_new_coupling(Path path, bool as_switch) {
  constexpr std::int32_t kNodes = 9;
  begin_case({.nodes = kNodes, .branches = 2 * kNodes + 1, .sparse = path == Path::SPARSE}, kDelt);
  add_branch(1, {.from = 0, .to = 1, .r = 0.5, .source = true, .e = 1000.0});
  for (std::int32_t k = 1; k < kNodes; ++k) add_branch(1, {.from = k, .to = k + 1, .r = 0.2, .l = 2e-3});
  for (std::int32_t k = 1; k <= kNodes; ++k) add_branch(1, {.from = k, .to = 0, .c_uf = 5.0});
  static std::int32_t br;
  br = 0;
  if (as_switch) {
    br = add_branch(1, {.from = 2, .to = 7, .r = 0.5, .switched = true});
    GEQ(br, 1) = GEQD(br, 1) = 0.0;
  }
  end_case();
  USE_SPARSE = path != Path::DENSE;
  SPARSE_LIMIT = 0;
  const Models m{nullptr, [] {
                   if (CURSTEP != 20) return;
                   if (br != 0) {
                     GEQ(br, 1) = 2.0;
                   } else {
                     // 2 S between nodes 2 and 7, as a model stamps it.
                     const GmView gm = GETGM(1);
                     const MapView map = GETGMMAP(1);
                     map(2, 7) = MAP_PRESENT;
                     map(7, 2) = MAP_PRESENT;
                     gm(2, 7) += 2.0;
                     gm(7, 2) += 2.0;
                     gm(2, 2) += 2.0;
                     gm(7, 7) += 2.0;
                   }
                   MXINV_LOWER(1, 2, 7);
                 }};
  start_run();
  std::vector<double> out;
  for (int k = 0; k < 60; ++k) {
    step(m, 60);
    for (std::int32_t n = 1; n <= kNodes; ++n) out.push_back(VNODE(n, 1));
  }
  return out;
}

TEST_F(Driver, PositionAddedByAModelDuringTheRun) {
  const std::vector<double> reference = run_ladder_with_new_coupling(Path::DENSE, true);
  // The coupling acts: nodes 2 and 7 move towards each other.
  const auto gap = [](const std::vector<double>& v, int step) {
    return std::fabs(v[static_cast<std::size_t>(step * 9 + 1)] - v[static_cast<std::size_t>(step * 9 + 6)]);
  };
  ASSERT_GT(gap(reference, 19), 1.0);
  EXPECT_LT(gap(reference, 59), 0.5 * gap(reference, 19));
  for (Path path : {Path::SPARSE_DENSE_HELD, Path::SPARSE}) {
    SCOPED_TRACE(static_cast<int>(path));
    reset_network_state();
    const std::vector<double> sparse = run_ladder_with_new_coupling(path, false);
    ASSERT_EQ(reference.size(), sparse.size());
    for (std::size_t k = 0; k < reference.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_LE(std::fabs(reference[k] - sparse[k]), 1e-10 * std::max(std::fabs(reference[k]), 1.0));
    }
    EXPECT_EQ(sparse::stats().analyses, 2);
    EXPECT_EQ(sparse::stats().rebuilds, 1);
  }
}

// Steps after the first allocate nothing: no operator new, no allocation
// by the sparse library, with a breaker re-forming the matrix.
TEST_F(Driver, StepsAllocateNothing) {
  for (Path path : {Path::DENSE, Path::SPARSE_DENSE_HELD, Path::SPARSE}) {
    SCOPED_TRACE(static_cast<int>(path));
    const bool sparse = path != Path::DENSE;
    constexpr std::int32_t kNodes = 30;
    begin_case({.nodes = kNodes, .branches = 2 * kNodes + 2, .sparsity = 200, .sparse = path == Path::SPARSE},
               kDelt);
    add_branch(1, {.from = 0, .to = 1, .r = 0.5, .source = true});
    for (std::int32_t k = 1; k < kNodes; ++k) add_branch(1, {.from = k, .to = k + 1, .r = 0.2, .l = 2e-3});
    for (std::int32_t k = 1; k <= kNodes; ++k) add_branch(1, {.from = k, .to = 0, .c_uf = 5.0});
    static std::int32_t br;
    br = add_branch(1, {.from = kNodes / 2, .to = 0, .r = 0.1, .switched = true});
    end_case();
    USE_SPARSE = sparse;
    SPARSE_LIMIT = 0;
    const Models m{nullptr, [] {
                     PVSRC1(1, 1, 0.0, true, 1000.0, 314.159, 0.0);
                     if (CURSTEP % 10 == 0) {
                       GEQ(br, 1) = GEQ(br, 1) == 10.0 ? 1e-6 : 10.0;
                       MXINV_LOWER(1, IEF(br, 1), IET(br, 1));
                     }
                   }};
    start_run();
    step(m, 300);  // the first step analyses and factorises
    const auto before = sparse::stats();
    long allocations = 0;
    {
      CountAllocations counter;
      for (int k = 1; k < 300; ++k) step(m, 300);
      allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    if (sparse) {
      EXPECT_EQ(sparse::stats().refactors - before.refactors, 29);
      EXPECT_EQ(sparse::stats().analyses, before.analyses);
    }
    EXPECT_TRUE(std::isfinite(VNODE(kNodes, 1)));
    reset_network_state();
  }
}

// A model that lowers MXINV during the dynamics: with interpolation on, the
// first pass re-solves the start instant and takes the new conductance
// only for the changed branch, the old values of the others.
TEST_F(Driver, StartInstantPassUsesStartOfStepValues) {
  const std::int32_t br = build_divider(false);
  // A second source branch whose voltage changes at step 3: the re-solution
  // at the start instant still sees its start-of-step value.
  static std::int32_t b;
  b = br;
  const Models m{nullptr, [] {
                   if (CURSTEP == 3) {
                     EBR(1, 1) = 200.0;
                     GEQ(b, 1) = kGon;
                     MXINV_LOWER(1, IEF(b, 1), IET(b, 1));
                   }
                 }};
  start_run();
  for (int k = 0; k < 5; ++k) {
    step(m, 5);
    const double e = k >= 3 ? 200.0 : 100.0;
    const double g = k >= 3 ? kGon : kGoff;
    EXPECT_TRUE(near_rel(VNODE(1, 1), divider(g) * e / 100.0));
  }
  EXPECT_TRUE(near_rel(EBRD(1, 1), 200.0));
}

}  // namespace
}  // namespace kalvo::nettest
