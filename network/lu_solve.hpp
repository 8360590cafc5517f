#pragma once
// Forward and back substitution on the factors of one KLU factorisation,
// from copies of L, U and the off-diagonal blocks held by rows.
//
// klu_solve works by columns: each solved entry is scattered into the
// entries below (or above) it, a store followed by a load of the same entry
// for every nonzero. Here each entry gathers what it needs from the entries
// already solved, in a register, and is stored once. Every entry receives
// its updates in the order klu_solve applies them (off-diagonal columns of
// later blocks, later block first and columns ascending; then L by
// ascending column; then U by descending column, then the division by the
// pivot), with the same operations, so the result is the same to the bit.
//
// The substitution is bound by the latency of that chain of operations
// (each entry mostly needs the one solved just before it), so the last two
// solved entries are also carried in registers: a row whose last updates
// come from them does not wait for their store and reload.
//
// The copies take their structure from a fresh factorisation (build, which
// allocates) and their values again after each refactorisation with the
// same pivot order (refresh, which allocates nothing). The solve uses the
// pivot row order, the row scale factors and the pivots of the numeric
// object in place.

#include <klu.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kalvo {

class LuRows {
 public:
  // Copies of the factors of NUM, which klu_factor made on SYM: sizes and
  // structure are taken here. False when memory runs out or the factors
  // cannot be read; the copies are then unusable.
  bool build(klu_symbolic* sym, klu_numeric* num, klu_common* common);
  // New values after klu_refactor of NUM (same structure, same pivot
  // order); allocates nothing. False, with the copies unusable, when NUM is
  // not the object of the last build or its values cannot be read.
  bool refresh(klu_symbolic* sym, klu_numeric* num, klu_common* common);
  // The copies no longer match the factors: to be called before the
  // factors are changed or freed.
  void invalidate() { numeric_ = nullptr; }
  // Frees every copy.
  void release();

  // The copies hold the current values of NUM.
  bool ready_for(const klu_numeric* num) const { return num != nullptr && numeric_ == num; }

  // Solves A x = b in place for the factors the copies were made from, the
  // same bits as klu_solve with one right-hand side. Only when ready.
  void solve(double* b) { solve(b, b); }
  // The same with b read from IN and x written to OUT (which may be IN).
  void solve(const double* in, double* out);

  // Entries of L by columns (the unit diagonal included), as read by the
  // last build or refresh.
  const double* lower_values() const { return values_.data(); }
  std::size_t lower_count() const { return lnz_; }

  // Bytes of memory held.
  std::size_t bytes() const;

 private:
  // Rows of one triangle: entries ptr[i] .. ptr[i+1]-1 of row i, column
  // col[q] and value val[q], taken from values_[src[q]]. near[i] tells
  // which of the row's last entries come from the two rows solved just
  // before row i in the same pass (kNear1: the last entry from the row
  // before; kNear2: the last entry from the one before that; kNear21: the
  // last two, from both).
  struct Rows {
    std::vector<std::int32_t> ptr;
    std::vector<std::int32_t> col;
    std::vector<double> val;
    std::vector<std::int32_t> src;
    std::vector<std::uint8_t> near;
  };

  static void mark_near(Rows& r, std::int32_t first, std::int32_t last, std::int32_t step);
  bool extract(klu_symbolic* sym, klu_numeric* num, klu_common* common);
  void copy_values();
  template <bool Scaled>
  void substitute(const double* in, double* out);

  const klu_numeric* built_ = nullptr;    // the factors the structure was taken from
  const klu_numeric* numeric_ = nullptr;  // the factors whose values the copies hold
  std::int32_t n_ = 0;
  std::int32_t nblocks_ = 0;
  const std::int32_t* bounds_ = nullptr;   // block boundaries (symbolic R)
  const std::int32_t* col_perm_ = nullptr;  // column order (symbolic Q)
  const std::int32_t* row_perm_ = nullptr;  // pivot row order (numeric Pnum)
  const double* scale_ = nullptr;           // row scale factors in pivot order, or null
  const double* pivots_ = nullptr;          // diagonal of U

  // The factors by columns, as klu_extract gives them: L, then U, then the
  // off-diagonal blocks F, whose values share values_ in that order.
  std::size_t lnz_ = 0;
  std::size_t unz_ = 0;
  std::size_t fnz_ = 0;
  std::vector<std::int32_t> lp_, li_, up_, ui_, fp_, fi_;
  std::vector<double> values_;

  Rows lower_;  // per row: off-diagonal entries, then L below the diagonal
  Rows upper_;  // per row: U right of the diagonal, by descending column
  std::vector<double> x_;  // the solution in pivot order
};

}  // namespace kalvo
