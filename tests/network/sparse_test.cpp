// The sparse solver wrapper on small matrices given as dense column-major
// arrays with their byte patterns.

#include <array>
#include <vector>

#include "net_test_util.hpp"
#include "network/sparse.hpp"

namespace kalvo::nettest {
namespace {

// A dense n x n matrix with leading dimension ld >= n, and its pattern.
struct Dense {
  std::int32_t n;
  std::int64_t ld;
  std::vector<double> v;
  std::vector<MapByte> p;
  Dense(std::int32_t order, std::int64_t lead) : n(order), ld(lead), v(static_cast<std::size_t>(lead * order)), p(v.size()) {}
  void set(int i, int j, double x) {  // 1-based
    v[static_cast<std::size_t>((i - 1) + (j - 1) * ld)] = x;
    p[static_cast<std::size_t>((i - 1) + (j - 1) * ld)] = MAP_PRESENT;
  }
  std::int32_t solve(std::int32_t analyse, std::int32_t mode, std::int32_t first, std::vector<double>& rhs,
                     std::int32_t slot = 1, std::int32_t order = -1) const {
    return SPARSE_SOLVE(analyse, 0, 0.0, mode, slot, order < 0 ? n : order, first, v.data(), ld, p.data(), ld,
                        rhs.data());
  }
};

// Tridiagonal 4 -1 with x = (1, 2, 3): b = (2, 4, 10).
Dense tridiagonal(std::int64_t ld = 3) {
  Dense a(3, ld);
  for (int i = 1; i <= 3; ++i) a.set(i, i, 4.0);
  for (int i = 1; i < 3; ++i) {
    a.set(i, i + 1, -1.0);
    a.set(i + 1, i, -1.0);
  }
  return a;
}

void expect_solution(const std::vector<double>& x, std::initializer_list<double> want) {
  std::size_t k = 0;
  for (double w : want) EXPECT_TRUE(near_rel(x[k++], w));
}

class SparseWrapper : public NetworkTest {};

TEST_F(SparseWrapper, FirstCallAnalysesFactorsRefactorsAndSolves) {
  const Dense a = tridiagonal(5);  // a view into a larger array
  std::vector<double> b = {2.0, 4.0, 10.0};
  ASSERT_EQ(a.solve(1, 2, 1, b), SPARSE_OK);
  expect_solution(b, {1.0, 2.0, 3.0});
  const auto& st = sparse::stats();
  EXPECT_EQ(st.analyses, 1);
  EXPECT_EQ(st.factors, 1);
  EXPECT_EQ(st.refactors, 1);
  EXPECT_EQ(st.fallbacks, 0);
  EXPECT_EQ(st.solves, 1);
  EXPECT_EQ(sparse::slot_count(), 1);

  // Unchanged matrix: the solve only.
  b = {2.0, 4.0, 10.0};
  ASSERT_EQ(a.solve(0, 0, 4, b), SPARSE_OK);
  expect_solution(b, {1.0, 2.0, 3.0});
  EXPECT_EQ(st.refactors, 1);
  EXPECT_EQ(st.solves, 2);

  // A later run asks for the analysis again: the slot is found.
  b = {2.0, 4.0, 10.0};
  ASSERT_EQ(a.solve(1, 0, 4, b), SPARSE_OK);
  EXPECT_EQ(st.analyses, 1);
}

TEST_F(SparseWrapper, RowsFromTheFirstChangedOneAreTakenAnew) {
  Dense a = tridiagonal();
  std::vector<double> b = {2.0, 4.0, 10.0};
  ASSERT_EQ(a.solve(1, 0, 4, b), SPARSE_OK);
  // Row 3's diagonal becomes 5; row 1 changes too but lies above the first
  // changed row, so the stored row 1 is kept.
  a.set(3, 3, 5.0);
  a.set(1, 1, 100.0);
  b = {2.0, 4.0, 13.0};
  ASSERT_EQ(a.solve(0, 2, 3, b), SPARSE_OK);
  expect_solution(b, {1.0, 2.0, 3.0});
  EXPECT_EQ(sparse::stats().rebuilds, 0);
  EXPECT_EQ(sparse::stats().analyses, 1);
}

TEST_F(SparseWrapper, NewPatternIsAssembledAndAnalysedAgain) {
  Dense a = tridiagonal();
  std::vector<double> b = {2.0, 4.0, 10.0};
  ASSERT_EQ(a.solve(1, 0, 4, b), SPARSE_OK);
  // A new entry (3, 1) in a changed row: x stays (1, 2, 3) with b3 = 10 + 2.
  a.set(3, 1, 2.0);
  b = {2.0, 4.0, 12.0};
  ASSERT_EQ(a.solve(0, 2, 2, b), SPARSE_OK);
  expect_solution(b, {1.0, 2.0, 3.0});
  EXPECT_EQ(sparse::stats().rebuilds, 1);
  EXPECT_EQ(sparse::stats().analyses, 2);
  // And the slot keeps solving with the new pattern.
  b = {2.0, 4.0, 12.0};
  ASSERT_EQ(a.solve(0, 0, 4, b), SPARSE_OK);
  expect_solution(b, {1.0, 2.0, 3.0});
}

TEST_F(SparseWrapper, OrderDifferentFromTheSlotIsRefused) {
  const Dense a = tridiagonal();
  std::vector<double> b = {2.0, 4.0, 10.0};
  ASSERT_EQ(a.solve(1, 0, 4, b), SPARSE_OK);
  std::vector<double> c = {1.0, 1.0};
  EXPECT_EQ(a.solve(0, 2, 1, c, 1, 2), SPARSE_BADORDER);
  EXPECT_EQ(a.solve(0, 0, 3, c, 1, 2), SPARSE_BADORDER);
  // The slot is unchanged.
  b = {2.0, 4.0, 10.0};
  ASSERT_EQ(a.solve(0, 0, 4, b), SPARSE_OK);
  expect_solution(b, {1.0, 2.0, 3.0});
}

TEST_F(SparseWrapper, SingularMatrixIsReported) {
  Dense a(2, 2);
  a.set(1, 1, 1.0);
  a.set(1, 2, 1.0);
  a.set(2, 1, 1.0);
  a.set(2, 2, 1.0);
  std::vector<double> b = {1.0, 1.0};
  EXPECT_EQ(a.solve(1, 0, 3, b), SPARSE_SINGULAR);
  EXPECT_EQ(sparse::slot_count(), 0);  // no slot made
}

TEST_F(SparseWrapper, RefactorThatBecomesSingularLeavesNoFactors) {
  Dense a(2, 2);
  a.set(1, 1, 2.0);
  a.set(1, 2, 1.0);
  a.set(2, 1, 1.0);
  a.set(2, 2, 2.0);
  std::vector<double> b = {3.0, 3.0};
  ASSERT_EQ(a.solve(1, 0, 3, b), SPARSE_OK);
  expect_solution(b, {1.0, 1.0});
  a.set(1, 1, 1.0);
  a.set(2, 2, 1.0);
  b = {2.0, 2.0};
  EXPECT_EQ(a.solve(0, 2, 1, b), SPARSE_SINGULAR);
  EXPECT_GE(sparse::stats().fallbacks, 1);
  b = {2.0, 2.0};
  EXPECT_EQ(a.solve(0, 0, 3, b), SPARSE_BADORDER);  // a later solve fails
}

// Values that make the stored pivot order unstable: the refactorisation is
// refused and a full factorisation with a new pivot search gives the
// accurate solution.
TEST_F(SparseWrapper, UnstableRefactorFallsBackToAFullFactorisation) {
  // Column 1 first has its large entry in row 3, then in row 1.
  Dense a(3, 3);
  a.set(1, 1, 1e-6);
  a.set(2, 1, 0.5);
  a.set(3, 1, 1.0);
  a.set(1, 2, 1.0);
  a.set(2, 2, 1.0);
  a.set(3, 3, 1.0);
  a.set(1, 3, 2.0);
  a.set(2, 3, 3.0);
  a.set(3, 2, 1.0);
  // x = (1, 1, 1).
  auto rhs = [&] {
    std::vector<double> r(3, 0.0);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r[static_cast<std::size_t>(i)] += a.v[static_cast<std::size_t>(i + 3 * j)];
    return r;
  };
  std::vector<double> b = rhs();
  ASSERT_EQ(a.solve(1, 0, 4, b), SPARSE_OK);
  expect_solution(b, {1.0, 1.0, 1.0});
  a.set(1, 1, 1.0);
  a.set(3, 1, 1e-6);
  a.set(2, 1, 1e-6);
  b = rhs();
  ASSERT_EQ(a.solve(0, 2, 1, b), SPARSE_OK);
  expect_solution(b, {1.0, 1.0, 1.0});
  EXPECT_EQ(sparse::stats().fallbacks, 1);
  EXPECT_EQ(sparse::stats().factors, 2);
}

TEST_F(SparseWrapper, LoadClearsStoredPositionsAndLoadsThePattern) {
  const Dense a = tridiagonal();
  std::vector<double> b = {2.0, 4.0, 10.0};
  ASSERT_EQ(a.solve(1, 0, 4, b), SPARSE_OK);
  // Working matrix with stale values everywhere; G and its pattern with a
  // new entry (3, 1).
  std::vector<double> w(9, 7.0);
  Dense g(3, 3);
  g.set(2, 2, 3.0);
  g.set(3, 1, 4.0);
  EXPECT_EQ(SPARSE_LOAD(0, 1, 3, 2, w.data(), 3, g.v.data(), 3, g.p.data(), 3), 0);
  // Rows 2, 3 at the stored positions cleared, then -G at the pattern.
  EXPECT_EQ(w[0 + 3 * 0], 7.0);   // (1,1) above the first row
  EXPECT_EQ(w[1 + 3 * 0], 0.0);   // (2,1) stored, cleared
  EXPECT_EQ(w[1 + 3 * 1], -3.0);  // (2,2) loaded
  EXPECT_EQ(w[2 + 3 * 1], 0.0);   // (3,2) stored, cleared
  EXPECT_EQ(w[2 + 3 * 0], -4.0);  // (3,1) new in the pattern
  EXPECT_EQ(w[2 + 3 * 2], 0.0);   // (3,3) stored, cleared
  EXPECT_EQ(w[1 + 3 * 2], 0.0);   // (2,3) stored, cleared
}

// A reload that finds the pattern of its rows unchanged lets the next
// refactorisation from that row skip the comparison; a pattern changed after
// the reload (and said so), or found changed by it, is assembled anew.
TEST_F(SparseWrapper, ReloadCheckOfThePatternHoldsOnlyUntilThePatternChanges) {
  Dense a = tridiagonal();
  std::vector<double> b = {2.0, 4.0, 10.0};
  ASSERT_EQ(a.solve(1, 2, 1, b), SPARSE_OK);
  const std::vector<MapByte> tri_pattern = a.p;
  // G holds minus the working values.
  std::vector<double> g(9, 0.0);
  for (std::size_t k = 0; k < 9; ++k) g[k] = -a.v[k];
  std::vector<double> w(9, 7.0);
  auto load = [&](std::int32_t first, const std::vector<MapByte>& p) {
    return SPARSE_LOAD(0, 1, 3, first, w.data(), 3, g.data(), 3, p.data(), 3);
  };
  auto solve = [&](std::int32_t first, const std::vector<MapByte>& p, std::vector<double> rhs) {
    EXPECT_EQ(SPARSE_SOLVE(0, 0, 0.0, 2, 1, 3, first, w.data(), 3, p.data(), 3, rhs.data()), SPARSE_OK);
    return rhs;
  };

  // Row 3's diagonal becomes 5, same pattern: [4 -1 0; -1 4 -1; 0 -1 5].
  g[2 + 3 * 2] = -5.0;
  ASSERT_EQ(load(3, a.p), 0);
  expect_solution(solve(3, a.p, {2.0, 4.0, 13.0}), {1.0, 2.0, 3.0});
  EXPECT_EQ(sparse::stats().rebuilds, 0);

  // Checked, then a new entry (3, 1) = 2 written into the map: the check is
  // forgotten and the new pattern assembled.
  ASSERT_EQ(load(2, a.p), 0);
  a.p[2 + 3 * 0] = MAP_PRESENT;
  w[2 + 3 * 0] = 2.0;
  sparse::forget_pattern_check(1);
  expect_solution(solve(2, a.p, {2.0, 4.0, 15.0}), {1.0, 2.0, 3.0});
  EXPECT_EQ(sparse::stats().rebuilds, 1);

  // The reload itself sees the entry (3, 1) gone: cleared, and assembled
  // anew by the refactorisation.
  ASSERT_EQ(load(3, tri_pattern), 0);
  EXPECT_EQ(w[2 + 3 * 0], 0.0);
  expect_solution(solve(3, tri_pattern, {2.0, 4.0, 13.0}), {1.0, 2.0, 3.0});
  EXPECT_EQ(sparse::stats().rebuilds, 2);

  // A check made for another first row is not used: row 2 changes value
  // only, the refactorisation compares and keeps the pattern.
  ASSERT_EQ(load(3, tri_pattern), 0);
  g[1 + 3 * 1] = -6.0;
  w[1 + 3 * 1] = 6.0;
  expect_solution(solve(2, tri_pattern, {2.0, 8.0, 13.0}), {1.0, 2.0, 3.0});
  EXPECT_EQ(sparse::stats().rebuilds, 2);
}

TEST_F(SparseWrapper, ReleaseRequestKeepsTheSlots) {
  const Dense a = tridiagonal();
  std::vector<double> b = {2.0, 4.0, 10.0};
  ASSERT_EQ(SPARSE_SOLVE(1, 1, 0.0, 2, 1, 3, 1, a.v.data(), 3, a.p.data(), 3, b.data()), SPARSE_OK);
  EXPECT_EQ(sparse::slot_count(), 1);
  b = {2.0, 4.0, 10.0};
  ASSERT_EQ(a.solve(0, 0, 4, b), SPARSE_OK);
  expect_solution(b, {1.0, 2.0, 3.0});
}

}  // namespace
}  // namespace kalvo::nettest
