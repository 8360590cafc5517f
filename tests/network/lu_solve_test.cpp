// The network's triangular solves on row copies of KLU's factors
// (network/lu_solve.*): for matrices of many kinds, before and after
// refactorisations, the solution has the same bits as klu_solve's on the
// same factors; the sparse slots solve through them and never with copies
// of older factors; a refactorisation and a solve allocate nothing.

#include <klu.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "alloc_count.hpp"
#include "net_test_util.hpp"
#include "network/lu_solve.hpp"
#include "network/sparse.hpp"

namespace kalvo::nettest {
namespace {

// A compressed-column matrix.
struct Csc {
  int n = 0;
  std::vector<int> p, i;
  std::vector<double> x;
};

// Columns of entries by row, turned into compressed columns.
Csc compress(const std::vector<std::map<int, double>>& cols) {
  Csc a;
  a.n = static_cast<int>(cols.size());
  a.p.push_back(0);
  for (const auto& col : cols) {
    for (const auto& [row, v] : col) {
      a.i.push_back(row);
      a.x.push_back(v);
    }
    a.p.push_back(static_cast<int>(a.i.size()));
  }
  return a;
}

enum class Kind {
  UNSYMMETRIC,      // random entries, a zero-free diagonal, some small diagonals
  BLOCKS,           // block triangular, rows and columns shuffled alike: singletons and off-diagonal parts
  BLOCKS_APART,     // the same with rows and columns shuffled apart: a block's rows and columns differ
  ILL_CONDITIONED,  // rows and columns scaled over many decades, a nearly singular pair
  BANDED,           // five diagonals in their own order: rows lean on the rows just solved
};

using Rng = std::mt19937_64;

double uniform(Rng& g, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(g); }
int pick(Rng& g, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); }

// Off-diagonal values in [-1, 1]; a diagonal that is mostly the largest
// entry of its column, sometimes small (the pivot search then takes
// another row).
double diagonal(Rng& g) {
  const double d = uniform(g, 1.0, 4.0) * (pick(g, 0, 1) ? 1.0 : -1.0);
  return pick(g, 0, 5) == 0 ? d * 1e-3 : d;
}

std::vector<std::map<int, double>> unsymmetric(int n, Rng& g) {
  std::vector<std::map<int, double>> cols(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) {
    cols[static_cast<std::size_t>(j)][j] = diagonal(g);
    const int extra = std::min(n - 1, pick(g, 0, 4));
    for (int k = 0; k < extra; ++k) cols[static_cast<std::size_t>(j)][pick(g, 0, n - 1)] = uniform(g, -1.0, 1.0);
  }
  return cols;
}

// Diagonal blocks of random sizes (many of one), each strongly connected
// through a cycle, entries above them in earlier blocks' rows; then rows
// and columns shuffled so that the block structure has to be found again:
// alike (the diagonal stays the diagonal) or APART (the rows of a block
// are other numbers than its columns).
std::vector<std::map<int, double>> blocks(int n, Rng& g, bool apart) {
  std::vector<int> bounds = {0};
  while (bounds.back() < n) {
    const int size = pick(g, 0, 2) == 0 ? 1 : pick(g, 2, std::max(2, n / 4));
    bounds.push_back(std::min(n, bounds.back() + size));
  }
  std::vector<std::map<int, double>> a(static_cast<std::size_t>(n));
  for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
    const int k1 = bounds[b];
    const int k2 = bounds[b + 1];
    for (int j = k1; j < k2; ++j) {
      auto& col = a[static_cast<std::size_t>(j)];
      col[j] = diagonal(g);
      if (k2 - k1 > 1) {
        col[j + 1 < k2 ? j + 1 : k1] = uniform(g, -1.0, 1.0);  // the cycle
        col[pick(g, k1, k2 - 1)] = uniform(g, -1.0, 1.0);
      }
      if (k1 > 0)
        for (int k = pick(g, 0, 3); k > 0; --k) col[pick(g, 0, k1 - 1)] = uniform(g, -2.0, 2.0);
    }
  }
  std::vector<int> rows(static_cast<std::size_t>(n));
  std::iota(rows.begin(), rows.end(), 0);
  std::shuffle(rows.begin(), rows.end(), g);
  std::vector<int> cols = rows;
  if (apart) std::shuffle(cols.begin(), cols.end(), g);
  std::vector<std::map<int, double>> shuffled(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j)
    for (const auto& [i, v] : a[static_cast<std::size_t>(j)])
      shuffled[static_cast<std::size_t>(cols[static_cast<std::size_t>(j)])][rows[static_cast<std::size_t>(i)]] = v;
  return shuffled;
}

std::vector<std::map<int, double>> ill_conditioned(int n, Rng& g) {
  auto cols = unsymmetric(n, g);
  std::vector<double> row_scale(static_cast<std::size_t>(n));
  for (auto& s : row_scale) s = std::pow(10.0, uniform(g, -8.0, 8.0));
  for (int j = 0; j < n; ++j) {
    const double cs = std::pow(10.0, uniform(g, -4.0, 4.0));
    for (auto& [i, v] : cols[static_cast<std::size_t>(j)]) v *= row_scale[static_cast<std::size_t>(i)] * cs;
  }
  if (n >= 2) {  // rows 0 and 1 nearly equal on columns 0 and 1
    cols[0][0] = 1.0;
    cols[0][1] = 1.0;
    cols[1][0] = 1.0;
    cols[1][1] = 1.0 + 1e-11;
  }
  return cols;
}

std::vector<std::map<int, double>> banded(int n, Rng& g) {
  std::vector<std::map<int, double>> cols(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j)
    for (int i = std::max(0, j - 2); i <= std::min(n - 1, j + 2); ++i)
      if (i == j || pick(g, 0, 5) != 0) cols[static_cast<std::size_t>(j)][i] = i == j ? diagonal(g) : uniform(g, -1.0, 1.0);
  return cols;
}

Csc make(Kind kind, int n, Rng& g) {
  switch (kind) {
    case Kind::UNSYMMETRIC: return compress(unsymmetric(n, g));
    case Kind::BLOCKS: return compress(blocks(n, g, false));
    case Kind::BLOCKS_APART: return compress(blocks(n, g, true));
    case Kind::ILL_CONDITIONED: return compress(ill_conditioned(n, g));
    case Kind::BANDED: return compress(banded(n, g));
  }
  return {};
}

// New values on the same pattern: each scaled by a random factor, its sign
// sometimes turned.
void new_values(Csc& a, Rng& g) {
  for (double& v : a.x) v *= uniform(g, 0.5, 2.0) * (pick(g, 0, 7) == 0 ? -1.0 : 1.0);
}

// Right-hand sides: moderate values, values over many decades with zeros
// of both signs, a unit vector, and zeros of both signs alone.
std::vector<std::vector<double>> right_hand_sides(int n, Rng& g) {
  const std::size_t un = static_cast<std::size_t>(n);
  std::vector<std::vector<double>> out;
  for (int k = 0; k < 3; ++k) {
    std::vector<double> b(un);
    for (double& v : b) v = uniform(g, -1.0, 1.0);
    out.push_back(b);
  }
  std::vector<double> wide(un);
  for (double& v : wide) {
    const int what = pick(g, 0, 9);
    v = what == 0 ? 0.0 : what == 1 ? -0.0 : std::pow(10.0, uniform(g, -150.0, 150.0)) * (pick(g, 0, 1) ? 1.0 : -1.0);
  }
  out.push_back(wide);
  std::vector<double> unit(un, 0.0);
  unit[static_cast<std::size_t>(pick(g, 0, n - 1))] = 1.0;
  out.push_back(unit);
  std::vector<double> zeros(un);
  for (double& v : zeros) v = pick(g, 0, 1) ? 0.0 : -0.0;
  out.push_back(zeros);
  return out;
}

// First entry where the two differ in their bits, or -1.
long first_difference(const std::vector<double>& a, const std::vector<double>& b) {
  for (std::size_t k = 0; k < a.size(); ++k)
    if (std::memcmp(&a[k], &b[k], sizeof(double)) != 0) return static_cast<long>(k);
  return -1;
}

// Every right-hand side solved by the copies and by klu_solve on the same
// factors: the same bits, in place and from a right-hand side of its own
// (left as it was).
void expect_same_bits(LuRows& rows, klu_symbolic* sym, klu_numeric* num, klu_common& c,
                      const std::vector<std::vector<double>>& rhs) {
  ASSERT_TRUE(rows.ready_for(num));
  for (std::size_t r = 0; r < rhs.size(); ++r) {
    std::vector<double> want = rhs[r];
    std::vector<double> got = rhs[r];
    ASSERT_TRUE(klu_solve(sym, num, num->n, 1, want.data(), &c));
    rows.solve(got.data());
    long at = first_difference(got, want);
    EXPECT_EQ(at, -1) << "right-hand side " << r << ", entry " << at << ": " << got[static_cast<std::size_t>(at)]
                      << " against " << want[static_cast<std::size_t>(at)];
    const std::vector<double> in = rhs[r];
    std::vector<double> out(in.size(), -7.0);
    rows.solve(in.data(), out.data());
    at = first_difference(out, want);
    EXPECT_EQ(at, -1) << "right-hand side " << r << " solved apart, entry " << at;
    EXPECT_EQ(first_difference(in, rhs[r]), -1) << "right-hand side " << r << " changed";
  }
}

struct Case {
  Kind kind;
  const char* name;
};

class LuRowSolve : public NetworkTest {};

// Kinds, orders and scaling modes: the same bits as klu_solve after the
// factorisation and after two refactorisations with new values.
TEST_F(LuRowSolve, SameBitsAsKluSolveBeforeAndAfterRefactorisation) {
  const Case kinds[] = {{Kind::UNSYMMETRIC, "unsymmetric"},
                        {Kind::BLOCKS, "blocks"},
                        {Kind::BLOCKS_APART, "blocks apart"},
                        {Kind::ILL_CONDITIONED, "ill-conditioned"},
                        {Kind::BANDED, "banded"}};
  const int orders[] = {1, 2, 3, 7, 40, 150, 500};
  Rng g(20261213);
  int several_blocks = 0;
  int off_diagonal = 0;
  for (const Case& kc : kinds)
    for (int n : orders)
      for (int scale : {-1, 0, 1, 2}) {
        SCOPED_TRACE(std::string(kc.name) + ", order " + std::to_string(n) + ", scale " + std::to_string(scale));
        Csc a = make(kc.kind, n, g);
        klu_common c;
        klu_defaults(&c);
        c.scale = scale;
        c.tol = pick(g, 0, 1) ? 0.1 : 0.001;
        klu_symbolic* sym = kc.kind == Kind::BANDED
                                ? klu_analyze_given(n, a.p.data(), a.i.data(), nullptr, nullptr, &c)
                                : klu_analyze(n, a.p.data(), a.i.data(), &c);
        ASSERT_NE(sym, nullptr);
        klu_numeric* num = klu_factor(a.p.data(), a.i.data(), a.x.data(), sym, &c);
        ASSERT_NE(num, nullptr);
        several_blocks += sym->nblocks > 1 ? 1 : 0;
        off_diagonal += num->Offp[n] > 0 ? 1 : 0;
        LuRows rows;
        ASSERT_TRUE(rows.build(sym, num, &c));
        const auto rhs = right_hand_sides(n, g);
        expect_same_bits(rows, sym, num, c, rhs);

        std::vector<double> before = rhs[0];
        rows.solve(before.data());
        for (int round = 0; round < 2; ++round) {
          new_values(a, g);
          rows.invalidate();
          EXPECT_FALSE(rows.ready_for(num));
          ASSERT_TRUE(klu_refactor(a.p.data(), a.i.data(), a.x.data(), sym, num, &c));
          ASSERT_TRUE(rows.refresh(sym, num, &c));
          expect_same_bits(rows, sym, num, c, rhs);
        }
        // The copies follow the new values.
        std::vector<double> after = rhs[0];
        rows.solve(after.data());
        EXPECT_NE(first_difference(after, before), -1);
        klu_free_numeric(&num, &c);
        klu_free_symbolic(&sym, &c);
      }
  // The block kind gave what it is there for.
  EXPECT_GT(several_blocks, 10);
  EXPECT_GT(off_diagonal, 10);
}

// Copies refresh only from the factors they were built from.
TEST_F(LuRowSolve, RefreshRefusesOtherFactors) {
  Rng g(7);
  Csc a = make(Kind::UNSYMMETRIC, 30, g);
  Csc b = make(Kind::UNSYMMETRIC, 30, g);
  klu_common c;
  klu_defaults(&c);
  klu_symbolic* sa = klu_analyze(a.n, a.p.data(), a.i.data(), &c);
  klu_symbolic* sb = klu_analyze(b.n, b.p.data(), b.i.data(), &c);
  ASSERT_TRUE(sa && sb);
  klu_numeric* na = klu_factor(a.p.data(), a.i.data(), a.x.data(), sa, &c);
  klu_numeric* nb = klu_factor(b.p.data(), b.i.data(), b.x.data(), sb, &c);
  ASSERT_TRUE(na && nb);
  LuRows rows;
  ASSERT_TRUE(rows.build(sa, na, &c));
  EXPECT_TRUE(rows.ready_for(na));
  EXPECT_FALSE(rows.refresh(sb, nb, &c));
  EXPECT_FALSE(rows.ready_for(na));
  EXPECT_FALSE(rows.ready_for(nb));
  ASSERT_TRUE(rows.refresh(sa, na, &c));
  expect_same_bits(rows, sa, na, c, right_hand_sides(a.n, g));
  rows.release();
  EXPECT_FALSE(rows.ready_for(na));
  klu_free_numeric(&na, &c);
  klu_free_numeric(&nb, &c);
  klu_free_symbolic(&sa, &c);
  klu_free_symbolic(&sb, &c);
}

// A matrix given as a dense column-major array with its pattern, for the
// sparse slots.
struct Dense {
  int n = 0;
  std::vector<double> v;
  std::vector<MapByte> p;
  explicit Dense(const Csc& a)
      : n(a.n), v(static_cast<std::size_t>(a.n) * static_cast<std::size_t>(a.n)), p(v.size()) {
    for (int j = 0; j < n; ++j)
      for (int q = a.p[static_cast<std::size_t>(j)]; q < a.p[static_cast<std::size_t>(j) + 1]; ++q) {
        const std::size_t at = static_cast<std::size_t>(a.i[static_cast<std::size_t>(q)]) +
                               static_cast<std::size_t>(j) * static_cast<std::size_t>(n);
        v[at] = a.x[static_cast<std::size_t>(q)];
        p[at] = MAP_PRESENT;
      }
  }
  double& at(int i, int j) { return v[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * static_cast<std::size_t>(n)]; }
  std::int32_t solve(std::int32_t analyse, std::int32_t mode, std::vector<double>& rhs) const {
    return SPARSE_SOLVE(analyse, 0, 0.0, mode, 1, n, 1, v.data(), n, p.data(), n, rhs.data());
  }
  // A x, for a right-hand side with a known solution.
  std::vector<double> times(const std::vector<double>& x) const {
    std::vector<double> b(static_cast<std::size_t>(n), 0.0);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        b[static_cast<std::size_t>(i)] += v[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * static_cast<std::size_t>(n)] * x[static_cast<std::size_t>(j)];
    return b;
  }
};

// The slot's solution against klu_solve on the slot's current factors, and
// against the solution the right-hand side was made from.
void expect_slot_solution(const Dense& a, std::int32_t analyse, std::int32_t mode, const std::vector<double>& x) {
  std::vector<double> got = a.times(x);
  std::vector<double> want = got;
  ASSERT_EQ(a.solve(analyse, mode, got), SPARSE_OK);
  const sparse::SlotHandles h = sparse::slot_handles(1);
  ASSERT_NE(h.numeric, nullptr);
  ASSERT_TRUE(klu_solve(static_cast<klu_symbolic*>(h.symbolic), static_cast<klu_numeric*>(h.numeric), h.n, 1,
                        want.data(), h.common));
  EXPECT_EQ(first_difference(got, want), -1);
  for (std::size_t k = 0; k < x.size(); ++k) EXPECT_NEAR(got[k], x[k], 1e-8) << k;
}

// The matrix of KIND with dominant diagonals, which the pivot search keeps.
Csc dominant(Kind kind, int n, Rng& g) {
  Csc a = make(kind, n, g);
  for (int j = 0; j < n; ++j)
    for (int q = a.p[static_cast<std::size_t>(j)]; q < a.p[static_cast<std::size_t>(j) + 1]; ++q)
      if (a.i[static_cast<std::size_t>(q)] == j) a.x[static_cast<std::size_t>(q)] = 20.0 + j;
  return a;
}

// The slots solve through the copies: after the factorisation, after
// refactorisations with new values (the copies follow, the answer moves),
// after a refactorisation refused for its multipliers and after a new
// pattern, the same bits as klu_solve on the slot's factors.
TEST_F(LuRowSolve, SlotsNeverSolveWithOlderFactors) {
  Rng g(11);
  for (Kind kind : {Kind::UNSYMMETRIC, Kind::BLOCKS}) {
    SCOPED_TRACE(static_cast<int>(kind));
    sparse::release_all();
    sparse::reset_stats();
    constexpr int kN = 60;
    Dense a(dominant(kind, kN, g));
    std::vector<double> x(kN);
    for (double& v : x) v = uniform(g, -1.0, 1.0);
    expect_slot_solution(a, 1, 0, x);

    // New values, same pattern: refactorisations.
    for (int round = 0; round < 3; ++round) {
      for (int j = 0; j < kN; ++j) a.at(j, j) *= uniform(g, 0.8, 1.25);
      for (double& v : a.v)
        if (v != 0.0 && std::fabs(v) < 2.0) v *= uniform(g, 0.5, 1.5);
      expect_slot_solution(a, 0, 1, x);
    }
    EXPECT_EQ(sparse::stats().refactors, 3);
    EXPECT_EQ(sparse::stats().fallbacks, 0);

    // Diagonals far below their columns' other entries: the stored pivots
    // would make multipliers beyond the tolerance; a full factorisation.
    const std::int64_t factors = sparse::stats().factors;
    for (int j = 0; j < kN; ++j) a.at(j, j) *= 1e-6;
    for (int j = 0; j < kN; ++j) a.at((j + 1) % kN, j) = 3.0;  // a full cycle below the diagonal
    a.p.assign(a.p.size(), 0);
    for (std::size_t k = 0; k < a.v.size(); ++k) a.p[k] = a.v[k] != 0.0 ? MAP_PRESENT : 0;
    expect_slot_solution(a, 0, 2, x);  // new positions: assembled and analysed anew
    EXPECT_EQ(sparse::stats().rebuilds, 1);
    EXPECT_GT(sparse::stats().factors, factors);

    // Same pattern, the diagonals large again: the stored pivot order is
    // the one searched for the small diagonals; then small again.
    for (int round = 0; round < 2; ++round) {
      for (int j = 0; j < kN; ++j) a.at(j, j) *= round == 0 ? 1e7 : 1e-7;
      expect_slot_solution(a, 0, 1, x);
    }
    EXPECT_GE(sparse::stats().fallbacks, 1);
    // A solve alone with the last factors.
    expect_slot_solution(a, 0, 0, x);
  }
}

// Refactorisations and solves of a slot allocate nothing; nor do the
// refresh and the solve of copies on their own.
TEST_F(LuRowSolve, RefactorAndSolveAllocateNothing) {
  Rng g(3);
  Csc base = dominant(Kind::BLOCKS, 200, g);
  Dense a(base);
  std::vector<double> b(200, 1.0);
  ASSERT_EQ(a.solve(1, 0, b), SPARSE_OK);
  {
    klu_common c;
    klu_defaults(&c);
    klu_symbolic* sym = klu_analyze(base.n, base.p.data(), base.i.data(), &c);
    ASSERT_NE(sym, nullptr);
    klu_numeric* num = klu_factor(base.p.data(), base.i.data(), base.x.data(), sym, &c);
    ASSERT_NE(num, nullptr);
    LuRows rows;
    ASSERT_TRUE(rows.build(sym, num, &c));
    long allocations = 0;
    {
      CountAllocations counter;
      for (int k = 0; k < 10; ++k) {
        rows.invalidate();
        const bool ok = klu_refactor(base.p.data(), base.i.data(), base.x.data(), sym, num, &c) != 0 &&
                        rows.refresh(sym, num, &c);
        if (!ok) break;
        rows.solve(b.data());
      }
      allocations = counter.count();
    }
    EXPECT_TRUE(rows.ready_for(num));
    EXPECT_EQ(allocations, 0);
    klu_free_numeric(&num, &c);
    klu_free_symbolic(&sym, &c);
  }
  long allocations = 0;
  const std::int64_t refactors = sparse::stats().refactors;
  {
    CountAllocations counter;
    for (int k = 0; k < 10; ++k) {
      a.at(k, k) *= 1.5;
      std::fill(b.begin(), b.end(), 1.0);
      if (a.solve(0, 1, b) != SPARSE_OK || a.solve(0, 0, b) != SPARSE_OK) break;
    }
    allocations = counter.count();
  }
  EXPECT_EQ(sparse::stats().refactors - refactors, 10);
  EXPECT_EQ(allocations, 0);
  // The counter sees allocations.
  {
    CountAllocations counter;
    std::vector<double> v(1000);
    EXPECT_GT(counter.count(), 0);
    EXPECT_EQ(v.size(), 1000u);
  }
}

}  // namespace
}  // namespace kalvo::nettest
