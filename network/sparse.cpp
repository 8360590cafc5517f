// The sparse solver wrapper: one KLU slot per electrical subsystem.
//
// A slot is analysed and factorised once, from the whole pattern of its
// matrix. Later solutions refactorise from the first changed row: while the
// pattern of the changed rows is the one stored, the new values are written
// into the stored matrix and KLU refactorises with the pivot order it chose
// before, which allocates nothing. A refactorisation is checked: a pivot
// that cancelled to nothing, or a column of L that a fresh factorisation
// would not have accepted under the partial-pivoting tolerance, sends the
// slot through a full factorisation with a new pivot search. A changed
// pattern is assembled anew through CXSparse triplets and analysed again,
// since a symbolic analysis holds only for the pattern it was made from.
//
// Solutions go through row copies of the slot's factors (network/lu_solve.*),
// which give klu_solve's results to the bit in less time; the copies are
// made at each full factorisation and take the new values at each accepted
// refactorisation, and a slot whose copies do not hold its current factors
// solves through klu_solve.

#include "network/sparse.hpp"

#include "network/lu_solve.hpp"
#include "storage/matrix_store.hpp"

#include <klu.h>
// CXSparse, int-index real version (cs_di_*) through its generic names.
#include <cs.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace kalvo {

namespace {

// Partial-pivoting tolerance: a diagonal entry is kept as pivot when it is
// at least this fraction of the largest candidate in its column.
constexpr double PIVOT_TOLERANCE = 0.1;
// Largest multiplier a factorisation under that tolerance can produce, with
// room for the rounding of the division.
constexpr double MAX_MULTIPLIER = (1.0 / PIVOT_TOLERANCE) * (1.0 + 1e-9);

struct Slot {
  cs* A = nullptr;
  klu_symbolic* sym = nullptr;
  klu_numeric* num = nullptr;
  // The factors of num by rows, for the solves; they also give the check of
  // a refactorisation the columns of L.
  LuRows rows;
  // The last reload (SPARSE_LOAD, mode 0) found rows checked_first .. n of
  // the pattern at checked_pattern equal to the stored ones: the next
  // refactorisation from that row with that pattern need not compare again.
  const MapByte* checked_pattern = nullptr;
  std::int64_t checked_ldp = 0;
  std::int64_t checked_first = -1;
};

std::vector<Slot> g_slots;  // size: the slot count
klu_common g_common;
bool g_common_ready = false;
sparse::Stats g_stats;

klu_common& common() {
  if (!g_common_ready) {
    klu_defaults(&g_common);
    g_common.tol = PIVOT_TOLERANCE;
    g_common_ready = true;
  }
  return g_common;
}

void free_slot(Slot& s) {
  klu_common& c = common();
  s.rows.release();
  if (s.num) klu_free_numeric(&s.num, &c);
  if (s.sym) klu_free_symbolic(&s.sym, &c);
  if (s.A) s.A = cs_spfree(s.A);
  s.num = nullptr;
  s.sym = nullptr;
  s.A = nullptr;
  s.checked_pattern = nullptr;
  s.checked_first = -1;
}

struct ReleaseAtExit {
  ~ReleaseAtExit() { sparse::release_all(); }
} g_release_at_exit;

std::int32_t map_status(int status) {
  switch (status) {
    case KLU_SINGULAR: return SPARSE_SINGULAR;
    case KLU_OUT_OF_MEMORY: return SPARSE_NOMEMORY;
    case KLU_TOO_LARGE: return SPARSE_TOOLARGE;
    default: return SPARSE_FACTORFAIL;
  }
}

// Calls f(i) for every row i in [from, to) whose pattern byte is non-zero;
// blocks of eight zero bytes are skipped whole.
template <class F>
inline void for_each_present(const MapByte* col, std::int64_t from, std::int64_t to, F&& f) {
  std::int64_t i = from;
  // Runs of 64 zero bytes are the common case of a large sparse pattern.
  while (to - i >= 64) {
    std::uint64_t w[8];
    std::memcpy(w, col + i, sizeof w);
    if ((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) != 0) {
      for (std::int64_t k = i; k < i + 64; ++k)
        if (col[k] != 0) f(k);
    }
    i += 64;
  }
  while (to - i >= 8) {
    std::uint64_t block;
    std::memcpy(&block, col + i, sizeof block);
    if (block != 0) {
      for (std::int64_t k = i; k < i + 8; ++k)
        if (col[k] != 0) f(k);
    }
    i += 8;
  }
  for (; i < to; ++i)
    if (col[i] != 0) f(i);
}

// Every pivot of the row-scaled matrix is finite and above the floor.
bool pivots_usable(const Slot& s) {
  const auto* udiag = static_cast<const double*>(s.num->Udiag);
  const int n = s.num->n;
  for (int k = 0; k < n; ++k) {
    const double u = std::fabs(udiag[k]);
    if (!(u > sparse::PIVOT_FLOOR) || !std::isfinite(u)) return false;
  }
  return true;
}

// The multipliers of a refactorisation, as its row copies have just read
// them, are within what the pivot search of a fresh factorisation accepts.
bool multipliers_within_tolerance(const Slot& s) {
  const double* lx = s.rows.lower_values();
  const std::size_t lnz = s.rows.lower_count();
  for (std::size_t k = 0; k < lnz; ++k) {
    const double l = std::fabs(lx[k]);
    if (!(l <= MAX_MULTIPLIER)) return false;
  }
  return true;
}

// Numeric factorisation with a pivot search, replacing any earlier one.
std::int32_t full_factor(Slot& s) {
  klu_common& c = common();
  s.rows.invalidate();
  if (s.num) klu_free_numeric(&s.num, &c);
  s.num = klu_factor(s.A->p, s.A->i, s.A->x, s.sym, &c);
  ++g_stats.factors;
  if (!s.num) return map_status(c.status);
  if (!pivots_usable(s)) {
    klu_free_numeric(&s.num, &c);
    s.num = nullptr;
    return SPARSE_SINGULAR;
  }
  // The row copies are sized here, once per pivot order: a refactorisation
  // and a solve allocate nothing.
  if (!s.rows.build(s.sym, s.num, &c)) {
    s.rows.release();
    klu_free_numeric(&s.num, &c);
    s.num = nullptr;
    return SPARSE_NOMEMORY;
  }
  return SPARSE_OK;
}

// Refactorisation with the stored pivot order, checked; a full factorisation
// when the check fails.
std::int32_t refactor_checked(Slot& s) {
  if (!s.num) return full_factor(s);
  ++g_stats.refactors;
  s.rows.invalidate();
  const bool ok = klu_refactor(s.A->p, s.A->i, s.A->x, s.sym, s.num, &common()) != 0;
  if (ok && pivots_usable(s) && s.rows.refresh(s.sym, s.num, &common()) && multipliers_within_tolerance(s))
    return SPARSE_OK;
  ++g_stats.fallbacks;
  return full_factor(s);
}

// Number of present pattern bytes in rows [first, n) of the n columns.
std::int64_t count_present(std::int32_t n, std::int64_t first, const MapByte* pattern, std::int64_t ldp) {
  std::int64_t count = 0;
  for (std::int64_t j = 0; j < n; ++j)
    for_each_present(pattern + j * ldp, first, n, [&](std::int64_t) { ++count; });
  return count;
}

// SPARSE_FROMDENSE: a compressed matrix of every pattern position.
cs* from_dense(std::int32_t n, const double* values, std::int64_t ldv, const MapByte* pattern,
               std::int64_t ldp) {
  const std::int64_t nz = count_present(n, 0, pattern, ldp);
  if (nz > INT32_MAX) return nullptr;
  cs* T = cs_spalloc(n, n, static_cast<int>(nz > 0 ? nz : 1), 1, 1);
  if (!T) return nullptr;
  bool ok = true;
  for (std::int64_t j = 0; j < n && ok; ++j) {
    const MapByte* col = pattern + j * ldp;
    const double* vcol = values + j * ldv;
    for_each_present(col, 0, n, [&](std::int64_t i) {
      if (ok) ok = cs_entry(T, static_cast<int>(i), static_cast<int>(j), vcol[i]) != 0;
    });
  }
  cs* C = ok ? cs_compress(T) : nullptr;
  cs_spfree(T);
  return C;
}

// The stored matrix with rows [first, n) taken from the dense values at the
// positions of the pattern (mode 2) or at its own positions (other modes).
cs* rebuild(const cs* S, std::int32_t mode, std::int32_t n, std::int64_t first, const double* values,
            std::int64_t ldv, const MapByte* pattern, std::int64_t ldp) {
  std::int64_t nz = 0;
  for (int p = 0; p < S->p[n]; ++p)
    if (S->i[p] < first || mode != 2) ++nz;
  if (mode == 2) nz += count_present(n, first, pattern, ldp);
  if (nz > INT32_MAX) return nullptr;
  cs* T = cs_spalloc(n, n, static_cast<int>(nz > 0 ? nz : 1), 1, 1);
  if (!T) return nullptr;
  bool ok = true;
  // Kept rows, from the stored matrix.
  for (int j = 0; j < n && ok; ++j)
    for (int p = S->p[j]; p < S->p[j + 1] && ok; ++p)
      if (S->i[p] < first) ok = cs_entry(T, S->i[p], j, S->x[p]) != 0;
  // Changed rows.
  for (int j = 0; j < n && ok; ++j) {
    const double* vcol = values + j * ldv;
    if (mode == 2) {
      for_each_present(pattern + j * ldp, first, n, [&](std::int64_t i) {
        if (ok) ok = cs_entry(T, static_cast<int>(i), j, vcol[i]) != 0;
      });
    } else {
      for (int p = S->p[j]; p < S->p[j + 1] && ok; ++p)
        if (S->i[p] >= first) ok = cs_entry(T, S->i[p], j, vcol[S->i[p]]) != 0;
    }
  }
  cs* C = ok ? cs_compress(T) : nullptr;
  cs_spfree(T);
  return C;
}

// Writes rows [first, n) into the stored matrix when their pattern is the
// stored one (always for modes other than 2); false when it differs, with
// the kept rows untouched.
bool write_in_place(cs* S, std::int32_t mode, std::int32_t n, std::int64_t first, const double* values,
                    std::int64_t ldv, const MapByte* pattern, std::int64_t ldp) {
  for (int j = 0; j < n; ++j) {
    const double* vcol = values + j * ldv;
    int p = S->p[j];
    const int end = S->p[j + 1];
    while (p < end && S->i[p] < first) ++p;
    if (mode != 2) {
      for (; p < end; ++p) S->x[p] = vcol[S->i[p]];
      continue;
    }
    bool same = true;
    for_each_present(pattern + j * ldp, first, n, [&](std::int64_t i) {
      if (!same) return;
      if (p < end && S->i[p] == i) {
        S->x[p++] = vcol[i];
      } else {
        same = false;
      }
    });
    if (!same || p != end) return false;
  }
  return true;
}

// SPARSE_ANALYSE: creates slot index (0-based) unless it exists, from the
// compressed matrix that ASSEMBLE makes (null when memory runs out).
template <class Assemble>
std::int32_t analyse_from(std::int32_t index, std::int32_t n, Assemble&& assemble) {
  klu_common& c = common();
  klu_defaults(&c);
  c.tol = PIVOT_TOLERANCE;
  if (index < static_cast<std::int32_t>(g_slots.size()) && g_slots[static_cast<std::size_t>(index)].A)
    return SPARSE_OK;
  Slot s;
  s.A = assemble();
  if (!s.A) return SPARSE_NOMEMORY;
  s.sym = klu_analyze(n, s.A->p, s.A->i, &c);
  ++g_stats.analyses;
  if (!s.sym) {
    free_slot(s);
    return SPARSE_SINGULAR;
  }
  const std::int32_t r = full_factor(s);
  if (r != SPARSE_OK) {
    free_slot(s);
    return r;
  }
  try {
    if (index >= static_cast<std::int32_t>(g_slots.size())) g_slots.resize(static_cast<std::size_t>(index) + 1);
  } catch (const std::bad_alloc&) {
    free_slot(s);
    return SPARSE_NOMEMORY;
  }
  Slot& dst = g_slots[static_cast<std::size_t>(index)];
  free_slot(dst);
  dst = std::move(s);
  return SPARSE_OK;
}

std::int32_t analyse(std::int32_t index, std::int32_t n, const double* values, std::int64_t ldv,
                     const MapByte* pattern, std::int64_t ldp) {
  return analyse_from(index, n, [&] { return from_dense(n, values, ldv, pattern, ldp); });
}

// A slot whose changed rows have a new pattern: the matrix C assembled for
// it (null when memory ran out) takes the stored one's place and is
// analysed and factorised anew.
std::int32_t reanalyse(Slot& s, std::int32_t n, cs* C) {
  if (!C) return SPARSE_NOMEMORY;
  ++g_stats.rebuilds;
  klu_common& c = common();
  cs_spfree(s.A);
  s.A = C;
  s.rows.invalidate();
  if (s.num) klu_free_numeric(&s.num, &c);
  if (s.sym) klu_free_symbolic(&s.sym, &c);
  s.num = nullptr;
  s.sym = klu_analyze(n, s.A->p, s.A->i, &c);
  ++g_stats.analyses;
  if (!s.sym) return SPARSE_SINGULAR;
  return full_factor(s);
}

// SPARSE_REFACTOR.
std::int32_t refactor(Slot& s, std::int32_t mode, std::int32_t n, std::int64_t first, const double* values,
                      std::int64_t ldv, const MapByte* pattern, std::int64_t ldp) {
  if (n != s.A->n) return SPARSE_BADORDER;
  // Rows whose pattern the reload has just found unchanged are written at
  // the stored positions.
  const bool checked =
      mode == 2 && s.checked_pattern == pattern && s.checked_ldp == ldp && s.checked_first == first;
  s.checked_pattern = nullptr;
  s.checked_first = -1;
  if (write_in_place(s.A, checked ? 1 : mode, n, first, values, ldv, pattern, ldp)) return refactor_checked(s);
  // The pattern of the changed rows is new: assemble, analyse, factorise.
  return reanalyse(s, n, rebuild(s.A, mode, n, first, values, ldv, pattern, ldp));
}

// Solves with the slot's factors, through their row copies when those hold
// the current values (the same bits as klu_solve); the right-hand side read
// from IN, the solution written to RHS.
bool solve_with(Slot& s, std::int32_t n, const double* in, double* rhs) {
  if (s.rows.ready_for(s.num)) {
    s.rows.solve(in, rhs);
    return true;
  }
  if (in != rhs) std::copy(in, in + n, rhs);
  return klu_solve(s.sym, s.num, n, 1, rhs, &common()) != 0;
}

// SPARSE_SUBST.
std::int32_t subst(std::int32_t mode, std::int32_t index, std::int32_t n, std::int64_t first,
                   const double* values, std::int64_t ldv, const MapByte* pattern, std::int64_t ldp,
                   double* rhs) {
  if (index < 0 || index >= static_cast<std::int32_t>(g_slots.size())) return SPARSE_BADORDER;
  Slot& s = g_slots[static_cast<std::size_t>(index)];
  if (!s.A) return SPARSE_BADORDER;
  if (n != s.A->n) return SPARSE_BADORDER;
  if (mode == 0) {
    s.checked_pattern = nullptr;
    s.checked_first = -1;
  } else {
    const std::int32_t r = refactor(s, mode, n, first, values, ldv, pattern, ldp);
    if (r != SPARSE_OK) return r;
  }
  if (!s.num || !s.sym) return SPARSE_BADORDER;
  if (!solve_with(s, n, rhs, rhs)) return SPARSE_BADORDER;
  ++g_stats.solves;
  return SPARSE_OK;
}

// Compressed matrix of order n: rows [0, first) of every column from the
// stored matrix S (none when S is null), rows [first, n) from the marked
// positions of M.
cs* assemble_held(const cs* S, std::int32_t n, std::int64_t first, MatrixStore& m) {
  const std::int32_t* cp = m.colptr();
  const std::int32_t* ri = m.rowind();
  const double* x = m.gmx();
  const MapByte* mark = m.gmxmap();
  std::int64_t nz = 0;
  for (std::int32_t j = 0; j < n; ++j) {
    if (S)
      for (int p = S->p[j]; p < S->p[j + 1]; ++p) nz += S->i[p] < first ? 1 : 0;
    for (std::int32_t p = cp[j]; p < cp[j + 1]; ++p)
      if (ri[p] >= first && ri[p] < n && (mark[p] & 1) != 0) ++nz;
  }
  if (nz > INT32_MAX) return nullptr;
  cs* C = cs_spalloc(n, n, static_cast<int>(nz > 0 ? nz : 1), 1, 0);
  if (!C) return nullptr;
  int out = 0;
  for (std::int32_t j = 0; j < n; ++j) {
    C->p[j] = out;
    if (S)
      for (int p = S->p[j]; p < S->p[j + 1]; ++p)
        if (S->i[p] < first) {
          C->i[out] = S->i[p];
          C->x[out++] = S->x[p];
        }
    for (std::int32_t p = cp[j]; p < cp[j + 1]; ++p)
      if (ri[p] >= first && ri[p] < n && (mark[p] & 1) != 0) {
        C->i[out] = ri[p];
        C->x[out++] = x[p];
      }
  }
  C->p[n] = out;
  return C;
}

// Writes rows [first, n) of M into the stored matrix when their marked
// positions are the stored ones; false when they differ.
bool write_in_place_held(cs* S, std::int32_t n, std::int64_t first, MatrixStore& m) {
  const std::int32_t* cp = m.colptr();
  const std::int32_t* ri = m.rowind();
  const double* x = m.gmx();
  const MapByte* mark = m.gmxmap();
  for (std::int32_t j = 0; j < n; ++j) {
    int p = S->p[j];
    const int end = S->p[j + 1];
    while (p < end && S->i[p] < first) ++p;
    std::int32_t q = cp[j];
    const std::int32_t qend = cp[j + 1];
    while (q < qend && ri[q] < first) ++q;
    for (; q < qend && ri[q] < n; ++q) {
      if ((mark[q] & 1) == 0) continue;
      if (p >= end || S->i[p] != ri[q]) return false;
      S->x[p++] = x[q];
    }
    if (p != end) return false;
  }
  return true;
}

std::int32_t analyse_held(std::int32_t index, std::int32_t n, MatrixStore& m) {
  return analyse_from(index, n, [&] { return assemble_held(nullptr, n, 0, m); });
}

std::int32_t refactor_held(Slot& s, std::int32_t n, std::int64_t first, MatrixStore& m) {
  if (n != s.A->n) return SPARSE_BADORDER;
  if (write_in_place_held(s.A, n, first, m)) return refactor_checked(s);
  // The marked pattern of the changed rows is new.
  return reanalyse(s, n, assemble_held(s.A, n, first, m));
}

}  // namespace

std::int32_t SPARSE_SOLVE_HELD(std::int32_t ANALYSE, std::int32_t MODE, std::int32_t SLOT, std::int32_t N,
                               std::int32_t FIRST, MatrixStore& M, double* RHS, const double* IN) {
  const std::int32_t index = SLOT - 1;
  if (N > M.order()) return SPARSE_BADORDER;
  if (ANALYSE != 0 || MODE != 0) M.compact();
  if (ANALYSE != 0) {
    const std::int32_t r = analyse_held(index, N, M);
    if (r != SPARSE_OK) return r;
  }
  if (index < 0 || index >= static_cast<std::int32_t>(g_slots.size())) return SPARSE_BADORDER;
  Slot& s = g_slots[static_cast<std::size_t>(index)];
  if (!s.A || N != s.A->n) return SPARSE_BADORDER;
  if (MODE != 0) {
    const std::int32_t r = refactor_held(s, N, static_cast<std::int64_t>(FIRST) - 1, M);
    if (r != SPARSE_OK) return r;
  }
  if (!s.num || !s.sym) return SPARSE_BADORDER;
  if (!solve_with(s, N, IN ? IN : RHS, RHS)) return SPARSE_BADORDER;
  ++g_stats.solves;
  return SPARSE_OK;
}

std::int32_t SPARSE_SOLVE(std::int32_t ANALYSE, std::int32_t /*RELEASE*/, double /*TIME_IGNORED*/,
                          std::int32_t MODE, std::int32_t SLOT, std::int32_t N, std::int32_t FIRST,
                          const double* VALUES, std::int64_t LDV, const MapByte* PATTERN,
                          std::int64_t LDP, double* RHS) {
  if (ANALYSE != 0) {
    const std::int32_t r = analyse(SLOT - 1, N, VALUES, LDV, PATTERN, LDP);
    if (r != SPARSE_OK) return r;
  }
  // Slots live for the whole process: the release request has no effect.
  return subst(MODE, SLOT - 1, N, static_cast<std::int64_t>(FIRST) - 1, VALUES, LDV, PATTERN, LDP, RHS);
}

namespace {

// SPARSE_LOAD of mode 0 on a slot of order N, in one pass per column: the
// stored positions that the pattern no longer holds are cleared, the
// pattern positions loaded, and the pattern of the rows compared with the
// stored one (rows ascend in a column). BEFORE(j) runs first for column j.
template <class Before>
void load_merged(Slot& slot, std::int64_t N, std::int64_t first, double* W, std::int64_t LDW, const double* G,
                 std::int64_t LDG, const MapByte* P, std::int64_t LDP, Before&& before) {
  const cs* S = slot.A;
  bool same = true;
  for (std::int64_t j = 0; j < N; ++j) {
    before(j);
    double* wcol = W + j * LDW;
    const double* gcol = G + j * LDG;
    int p = S->p[j];
    const int end = S->p[j + 1];
    while (p < end && S->i[p] < first) ++p;
    for_each_present(P + j * LDP, first, N, [&](std::int64_t i) {
      while (p < end && S->i[p] < i) {
        wcol[S->i[p++]] = 0.0;
        same = false;
      }
      if (p < end && S->i[p] == i) {
        ++p;
      } else {
        same = false;
      }
      wcol[i] = -gcol[i];
    });
    for (; p < end; ++p) {
      wcol[S->i[p]] = 0.0;
      same = false;
    }
  }
  if (same) {
    slot.checked_pattern = P;
    slot.checked_ldp = LDP;
    slot.checked_first = first;
  }
}

Slot* existing_slot(std::int32_t slot) {
  if (slot < 1 || slot > static_cast<std::int32_t>(g_slots.size())) return nullptr;
  Slot* s = &g_slots[static_cast<std::size_t>(slot - 1)];
  s->checked_pattern = nullptr;
  s->checked_first = -1;
  return s->A ? s : nullptr;
}

}  // namespace

std::int32_t SPARSE_LOAD(std::int32_t MODE, std::int32_t SLOT, std::int32_t N, std::int32_t FIRST,
                         double* W, std::int64_t LDW, const double* G, std::int64_t LDG,
                         const MapByte* P, std::int64_t LDP) {
  const std::int64_t first = static_cast<std::int64_t>(FIRST) - 1;
  Slot* slot = existing_slot(SLOT);
  const cs* S = slot ? slot->A : nullptr;
  if (MODE == 0 && S && S->n == N) {
    load_merged(*slot, N, first, W, LDW, G, LDG, P, LDP, [](std::int64_t) {});
    return 0;
  }
  if (S) {
    for (int j = 0; j < S->n; ++j)
      for (int p = S->p[j]; p < S->p[j + 1]; ++p)
        if (S->i[p] >= first && S->i[p] < N) W[S->i[p] + j * LDW] = 0.0;
  }
  if (MODE == 0 || !S) {
    for (std::int64_t j = 0; j < N; ++j) {
      double* wcol = W + j * LDW;
      const double* gcol = G + j * LDG;
      for_each_present(P + j * LDP, first, N, [&](std::int64_t i) { wcol[i] = -gcol[i]; });
    }
  } else {
    for (int j = 0; j < S->n; ++j)
      for (int p = S->p[j]; p < S->p[j + 1]; ++p) {
        const int i = S->i[p];
        if (i >= first && i < N) W[i + j * LDW] = -G[i + j * LDG];
      }
  }
  return 0;
}

std::int32_t sparse::reload_rows(std::int32_t SLOT, std::int32_t N, std::int32_t FIRST, double* W,
                                 std::int64_t LDW, const double* G, std::int64_t LDG, const MapByte* SRC,
                                 std::int64_t LDS, MapByte* P, std::int64_t LDP) {
  const std::int64_t first = static_cast<std::int64_t>(FIRST) - 1;
  const std::size_t rows = N > first ? static_cast<std::size_t>(N - first) : 0;
  const auto copy_column = [&](std::int64_t j) {
    if (rows > 0) std::memcpy(P + j * LDP + first, SRC + j * LDS + first, rows);
  };
  Slot* slot = existing_slot(SLOT);
  if (slot && slot->A->n == N) {
    load_merged(*slot, N, first, W, LDW, G, LDG, P, LDP, copy_column);
    return 0;
  }
  for (std::int64_t j = 0; j < N; ++j) copy_column(j);
  return SPARSE_LOAD(0, SLOT, N, FIRST, W, LDW, G, LDG, P, LDP);
}

void sparse::forget_pattern_check(std::int32_t slot) {
  if (slot >= 1 && slot <= static_cast<std::int32_t>(g_slots.size())) {
    g_slots[static_cast<std::size_t>(slot - 1)].checked_pattern = nullptr;
    g_slots[static_cast<std::size_t>(slot - 1)].checked_first = -1;
  }
}

namespace sparse {

const Stats& stats() { return g_stats; }
void reset_stats() { g_stats = Stats{}; }

std::int32_t slot_count() { return static_cast<std::int32_t>(g_slots.size()); }

void release_all() {
  for (auto& s : g_slots) free_slot(s);
  std::vector<Slot>().swap(g_slots);
}

SlotHandles slot_handles(std::int32_t slot) {
  SlotHandles h;
  if (slot < 1 || slot > slot_count()) return h;
  Slot& s = g_slots[static_cast<std::size_t>(slot - 1)];
  if (!s.A) return h;
  h.n = s.A->n;
  h.colptr = s.A->p;
  h.rowind = s.A->i;
  h.values = s.A->x;
  h.symbolic = s.sym;
  h.numeric = s.num;
  h.common = &common();
  return h;
}

}  // namespace sparse
}  // namespace kalvo
