#pragma once
// Sparse solution of the network matrices of the larger electrical
// subsystems through KLU, with matrices assembled through CXSparse. One slot
// per subsystem holds its compressed-column matrix, its symbolic analysis
// and its numeric factorisation; a slot is analysed once per process and
// refactorised from its first changed row when asked.
//
// Dense arrays are column-major; each comes with its leading dimension (the
// distance between columns), so that a view of a larger matrix can be
// passed without copying. Rows, columns, slots and first rows are counted
// from 1.

#include <cstddef>
#include <cstdint>

#include "include/nd.hpp"

struct klu_common_struct;

namespace kalvo {

// Status codes of SPARSE_SOLVE.
inline constexpr std::int32_t SPARSE_OK = 0;
inline constexpr std::int32_t SPARSE_SINGULAR = -1;   // singular, or the analysis failed
inline constexpr std::int32_t SPARSE_NOMEMORY = -2;
inline constexpr std::int32_t SPARSE_TOOLARGE = -3;
inline constexpr std::int32_t SPARSE_FACTORFAIL = -4;
inline constexpr std::int32_t SPARSE_BADORDER = -5;   // order mismatch, or the solve failed

// Solves VALUES * x = RHS for slot SLOT of order N; RHS is overwritten by x.
// ANALYSE non-zero: create the slot when it does not exist yet (analysis and
// factorisation from the whole pattern). MODE 0 solves with the existing
// factorisation; 2 rebuilds rows FIRST .. N from VALUES at the positions of
// PATTERN and refactorises; any other non-zero value rebuilds rows FIRST .. N
// at the positions already stored. RELEASE and the time are not used.
std::int32_t SPARSE_SOLVE(std::int32_t ANALYSE, std::int32_t RELEASE, double TIME_IGNORED,
                          std::int32_t MODE, std::int32_t SLOT, std::int32_t N, std::int32_t FIRST,
                          const double* VALUES, std::int64_t LDV, const MapByte* PATTERN,
                          std::int64_t LDP, double* RHS);

// Reload of the working matrix W of slot SLOT, rows FIRST .. N: clears W at
// the positions stored in the slot's matrix, then W(i, j) = -G(i, j)
// wherever P(i, j) is set (MODE 0), or only at the stored positions (any
// other MODE). Returns 0. MODE 0 also compares the pattern of these rows
// with the stored one; when they are equal, the next SPARSE_SOLVE of MODE 2
// for the slot with the same PATTERN (pointer and leading dimension) and
// FIRST writes at the stored positions without comparing again. Whoever
// changes P between the two calls calls sparse::forget_pattern_check.
std::int32_t SPARSE_LOAD(std::int32_t MODE, std::int32_t SLOT, std::int32_t N, std::int32_t FIRST,
                         double* W, std::int64_t LDW, const double* G, std::int64_t LDG,
                         const MapByte* P, std::int64_t LDP);

class MatrixStore;

// SPARSE_SOLVE for a subsystem whose matrices are held on their pattern
// (storage/matrix_store.hpp): the slot's matrix is made of the positions of
// M whose GMXMAP mark is set, with the values of GMX, rows and columns 1 ..
// N. MODE 2 (or any other non-zero value) refactorises from row FIRST; a
// pattern of those rows that differs from the slot's is assembled and
// analysed anew. The right-hand side is read from IN (RHS when null) and
// the solution written to RHS.
std::int32_t SPARSE_SOLVE_HELD(std::int32_t ANALYSE, std::int32_t MODE, std::int32_t SLOT, std::int32_t N,
                               std::int32_t FIRST, MatrixStore& M, double* RHS, const double* IN = nullptr);

namespace sparse {

// Counters of the library work done since the last reset.
struct Stats {
  std::int64_t analyses = 0;     // symbolic analyses
  std::int64_t factors = 0;      // full numeric factorisations (pivot search)
  std::int64_t refactors = 0;    // refactorisations with the stored pivot order
  std::int64_t fallbacks = 0;    // refactorisations whose pivots were rejected
  std::int64_t rebuilds = 0;     // matrices assembled anew because the pattern changed
  std::int64_t solves = 0;
};
const Stats& stats();
void reset_stats();

// SPARSE_LOAD of MODE 0 into the working map P, after rows FIRST .. N of
// every column of the map SRC have been copied into P: each column is
// copied and loaded together, while it is in the cache.
std::int32_t reload_rows(std::int32_t SLOT, std::int32_t N, std::int32_t FIRST, double* W, std::int64_t LDW,
                         const double* G, std::int64_t LDG, const MapByte* SRC, std::int64_t LDS, MapByte* P,
                         std::int64_t LDP);

// Drops what the last SPARSE_LOAD of the slot found about its pattern (see
// SPARSE_LOAD); no effect on a slot that does not exist.
void forget_pattern_check(std::int32_t slot);

// Number of slots created (the highest slot number so far).
std::int32_t slot_count();
// Releases every slot (also done when the process ends); the next analysis
// request creates the slots anew.
void release_all();

// The library objects of one existing slot, for measurements; null pointers
// for a slot that does not exist.
struct SlotHandles {
  std::int32_t n = 0;
  const std::int32_t* colptr = nullptr;
  const std::int32_t* rowind = nullptr;
  double* values = nullptr;
  void* symbolic = nullptr;  // klu_symbolic*
  void* numeric = nullptr;   // klu_numeric*
  klu_common_struct* common = nullptr;
};
SlotHandles slot_handles(std::int32_t slot);

// Magnitude below which a pivot of the row-scaled matrix counts as
// cancelled to nothing: the factorisation is reported singular.
inline constexpr double PIVOT_FLOOR = 1e-14;

}  // namespace sparse
}  // namespace kalvo
