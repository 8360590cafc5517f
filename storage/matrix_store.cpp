// Network matrices held on their pattern: see matrix_store.hpp.
#include "storage/matrix_store.hpp"

#include <algorithm>
#include <utility>

#include "base/array.hpp"

namespace kalvo {

// Reports through array_index_fault with the valid range 1..order_ and the dimension (1 for rows,
// 2 for columns). value() and mark() call it before any lookup, so a pending key is never made
// outside the current order.
void MatrixStore::check(std::int32_t i, std::int32_t j) const {
  // The position would lie outside the subsystem's matrix: every build
  // checks, since a store grows where it is written.
  if (i < 1 || i > order_) array_index_fault("network matrix row out of range", i, 1, order_, 1);
  if (j < 1 || j > order_) array_index_fault("network matrix column out of range", j, 1, order_, 2);
}

void MatrixStore::raise_order(std::int32_t order) {
  // An order at or below the current one is ignored, so the order only grows.
  if (order <= order_) return;
  // Pending positions are merged first, so the arrays below are extended from a complete
  // compressed form with no pending set left to place.
  compact();
  const std::int32_t nnz = colptr_[static_cast<std::size_t>(order_)];
  // New columns and rows start empty: going from order 3 to 5 with 7 positions turns colptr_ {...,
  // 7} into {..., 7, 7, 7}, and rowptr_ grows the same way.
  colptr_.resize(static_cast<std::size_t>(order) + 1, nnz);
  rowptr_.resize(static_cast<std::size_t>(order) + 1, nnz);
  order_ = order;
}

// Returns an index into rowind_, gm_, gmx_, gmmap_ and gmxmap_. A pending position is not found
// (-1) until compact() merges it, and an index out of range also gives -1 instead of a fault.
std::int64_t MatrixStore::find(std::int32_t i, std::int32_t j) const noexcept {
  if (i < 1 || i > order_ || j < 1 || j > order_) return -1;
  // Column j holds the positions colptr_[j-1] up to colptr_[j] - 1, and rowind_ holds 0-based
  // rows.
  const std::int32_t* first = rowind_.data() + colptr_[static_cast<std::size_t>(j - 1)];
  const std::int32_t* last = rowind_.data() + colptr_[static_cast<std::size_t>(j)];
  const std::int32_t r = i - 1;
  // Columns of a network matrix are short: a linear scan wins below a few
  // dozen entries.
  if (last - first <= 16) {
    for (const std::int32_t* p = first; p < last; ++p)
      if (*p == r) return p - rowind_.data();
    return -1;
  }
  // The binary search relies on rows being ascending within each column, which compact()
  // maintains.
  const std::int32_t* p = std::lower_bound(first, last, r);
  return (p != last && *p == r) ? p - rowind_.data() : -1;
}

MatrixStore::Pending& MatrixStore::pending(std::int32_t i, std::int32_t j) {
  // Key the 0-based column into the high 32 bits and the row into the low bits, so sorting keys
  // orders by column and then by row. operator[] adds a zeroed Pending when the key is absent.
  return pending_[key(j - 1, i - 1)];
}

double& MatrixStore::value(bool extended, std::int32_t i, std::int32_t j) {
  check(i, j);
  // A held position gives a reference into the compressed arrays, otherwise into the pending node.
  // Both stay valid until compact() replaces the vectors and clears pending_.
  const std::int64_t p = find(i, j);
  if (p >= 0) return extended ? gmx_[static_cast<std::size_t>(p)] : gm_[static_cast<std::size_t>(p)];
  Pending& e = pending(i, j);
  return extended ? e.gmx : e.gm;
}

MapByte& MatrixStore::mark(bool extended, std::int32_t i, std::int32_t j) {
  check(i, j);
  const std::int64_t p = find(i, j);
  if (p >= 0) return extended ? gmxmap_[static_cast<std::size_t>(p)] : gmmap_[static_cast<std::size_t>(p)];
  Pending& e = pending(i, j);
  return extended ? e.gmxmap : e.gmmap;
}

bool MatrixStore::compact() {
  // With nothing pending the pattern is unchanged: returns false and generation_ stays put.
  if (pending_.empty()) return false;
  std::vector<std::pair<std::uint64_t, Pending>> add(pending_.begin(), pending_.end());
  pending_.clear();
  std::sort(add.begin(), add.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  const std::size_t n = static_cast<std::size_t>(order_);
  // A pending key is only made after find() fails and is removed here, so no added position is
  // already held and the two counts simply add.
  const std::size_t nnz = rowind_.size() + add.size();
  std::vector<std::int32_t> colptr(n + 1, 0);
  std::vector<std::int32_t> rowind(nnz);
  std::vector<double> gm(nnz);
  std::vector<double> gmx(nnz);
  std::vector<MapByte> gmmap(nnz);
  std::vector<MapByte> gmxmap(nnz);
  // Merge of each column's held rows with its added ones, rows ascending.
  std::size_t q = 0;  // next added entry
  std::size_t out = 0;
  for (std::size_t c = 0; c < n; ++c) {
    colptr[c] = static_cast<std::int32_t>(out);
    std::size_t p = static_cast<std::size_t>(colptr_[c]);
    const std::size_t end = static_cast<std::size_t>(colptr_[c + 1]);
    // Runs while column c still has held positions or the next sorted added key belongs to column
    // c. The high 32 bits are the 0-based column.
    while (p < end || (q < add.size() && (add[q].first >> 32) == c)) {
      // Take the added entry when its row is below the next held row or the held ones are used up.
      // With held rows {1, 4} and added rows {0, 2}, the column becomes {0, 1, 2, 4}.
      const bool take_added = q < add.size() && (add[q].first >> 32) == c &&
                              (p >= end || static_cast<std::int32_t>(add[q].first & 0xffffffffu) < rowind_[p]);
      if (take_added) {
        const Pending& e = add[q].second;
        rowind[out] = static_cast<std::int32_t>(add[q].first & 0xffffffffu);
        gm[out] = e.gm;
        gmx[out] = e.gmx;
        gmmap[out] = e.gmmap;
        gmxmap[out] = e.gmxmap;
        ++q;
      } else {
        rowind[out] = rowind_[p];
        gm[out] = gm_[p];
        gmx[out] = gmx_[p];
        gmmap[out] = gmmap_[p];
        gmxmap[out] = gmxmap_[p];
        ++p;
      }
      ++out;
    }
  }
  colptr[n] = static_cast<std::int32_t>(out);
  colptr_ = std::move(colptr);
  rowind_ = std::move(rowind);
  gm_ = std::move(gm);
  gmx_ = std::move(gmx);
  gmmap_ = std::move(gmmap);
  gmxmap_ = std::move(gmxmap);

  // Column of every position, and the row index: positions of each row in
  // ascending columns.
  colind_.assign(nnz, 0);
  rowptr_.assign(n + 1, 0);
  for (std::size_t c = 0; c < n; ++c)
    for (std::int32_t p = colptr_[c]; p < colptr_[c + 1]; ++p) {
      colind_[static_cast<std::size_t>(p)] = static_cast<std::int32_t>(c);
      ++rowptr_[static_cast<std::size_t>(rowind_[static_cast<std::size_t>(p)]) + 1];
    }
  for (std::size_t r = 0; r < n; ++r) rowptr_[r + 1] += rowptr_[r];
  rowpos_.assign(nnz, 0);
  // next is each row's write cursor. Because columns are visited in ascending order, each row's
  // positions come out in ascending columns.
  std::vector<std::int32_t> next(rowptr_.begin(), rowptr_.end() - 1);
  for (std::size_t c = 0; c < n; ++c)
    for (std::int32_t p = colptr_[c]; p < colptr_[c + 1]; ++p)
      rowpos_[static_cast<std::size_t>(next[static_cast<std::size_t>(rowind_[static_cast<std::size_t>(p)])]++)] = p;
  // generation_ increments only when positions were added, letting holders of the compressed form
  // detect a changed pattern.
  ++generation_;
  return true;
}

void MatrixStore::clear(bool extended) {
  // Merging first makes pending values held positions too, so they are zeroed along with the rest
  // while every position is kept.
  compact();
  if (extended) {
    std::fill(gmx_.begin(), gmx_.end(), 0.0);
    std::fill(gmxmap_.begin(), gmxmap_.end(), MapByte{0});
  } else {
    std::fill(gm_.begin(), gm_.end(), 0.0);
    std::fill(gmmap_.begin(), gmmap_.end(), MapByte{0});
  }
}

std::size_t MatrixStore::bytes() const noexcept {
  // Counts capacities, not sizes. Each pending entry is estimated as its Pending, its key and two
  // pointers, plus one pointer per hash bucket.
  const std::size_t ints = colptr_.capacity() + rowind_.capacity() + colind_.capacity() + rowptr_.capacity() +
                           rowpos_.capacity();
  return sizeof(*this) + ints * sizeof(std::int32_t) + (gm_.capacity() + gmx_.capacity()) * sizeof(double) +
         (gmmap_.capacity() + gmxmap_.capacity()) * sizeof(MapByte) +
         pending_.size() * (sizeof(Pending) + 2 * sizeof(void*) + sizeof(std::uint64_t)) +
         pending_.bucket_count() * sizeof(void*);
}

}  // namespace kalvo
