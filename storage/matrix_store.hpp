#pragma once
// The network matrices of one large electrical subsystem held on their
// pattern instead of as n-by-n arrays: GM with its map GMMAP and GMX with its
// map GMXMAP share one set of positions, kept in compressed-column form
// (columns in order, rows ascending within a column) with a row index beside
// it. A position found through (i, j) costs a binary search in its column; a
// position not yet held is added (all four values 0) to a pending set that
// the next compaction merges in, so that the pattern grows with what the
// writers write and never with the square of the order.
//
// References handed out stay valid until the next compaction. Compaction
// happens only where the positions are walked (the walks below, the reload
// of the working matrix, the sparse solver), never inside an (i, j) access.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "include/nd.hpp"

namespace kalvo {

class MatrixStore {
 public:
  explicit MatrixStore(std::int32_t order) : order_(order < 0 ? 0 : order) {
    colptr_.assign(static_cast<std::size_t>(order_) + 1, 0);
    rowptr_.assign(static_cast<std::size_t>(order_) + 1, 0);
  }

  // Largest row and column number held (the extended order once known).
  std::int32_t order() const noexcept { return order_; }
  // Raises the order (never lowers it); positions are kept.
  void raise_order(std::int32_t order);

  // The value or mark of (i, j), 1-based, added when not held yet. EXTENDED
  // selects GMX / GMXMAP, otherwise GM / GMMAP.
  double& value(bool extended, std::int32_t i, std::int32_t j);
  MapByte& mark(bool extended, std::int32_t i, std::int32_t j);
  // Position of (i, j), 1-based, after a compaction; -1 when not held.
  std::int64_t find(std::int32_t i, std::int32_t j) const noexcept;

  // Merges the pending positions. Returns true when the pattern grew.
  bool compact();
  // Changes whenever the pattern grows.
  std::uint64_t generation() const noexcept { return generation_; }

  // The compressed form (0-based rows and columns), valid after compact().
  std::int64_t entries() const noexcept { return static_cast<std::int64_t>(rowind_.size()); }
  const std::int32_t* colptr() const noexcept { return colptr_.data(); }
  const std::int32_t* rowind() const noexcept { return rowind_.data(); }
  // Positions of row r (0-based) in ascending columns: rowpos()[rowptr()[r]
  // .. rowptr()[r + 1]); colind() gives each position's column.
  const std::int32_t* rowptr() const noexcept { return rowptr_.data(); }
  const std::int32_t* rowpos() const noexcept { return rowpos_.data(); }
  const std::int32_t* colind() const noexcept { return colind_.data(); }
  double* gm() noexcept { return gm_.data(); }
  double* gmx() noexcept { return gmx_.data(); }
  MapByte* gmmap() noexcept { return gmmap_.data(); }
  MapByte* gmxmap() noexcept { return gmxmap_.data(); }

  // Every value and mark of GM and GMMAP (or GMX and GMXMAP) set to 0; the
  // positions stay.
  void clear(bool extended);

  // Bytes held.
  std::size_t bytes() const noexcept;

 private:
  struct Pending {
    double gm = 0.0;
    double gmx = 0.0;
    MapByte gmmap = 0;
    MapByte gmxmap = 0;
  };
  static std::uint64_t key(std::int32_t c, std::int32_t r) noexcept {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(c)) << 32) | static_cast<std::uint32_t>(r);
  }
  Pending& pending(std::int32_t i, std::int32_t j);
  void check(std::int32_t i, std::int32_t j) const;

  std::int32_t order_ = 0;
  std::uint64_t generation_ = 0;
  std::vector<std::int32_t> colptr_;
  std::vector<std::int32_t> rowind_;
  std::vector<std::int32_t> colind_;
  std::vector<std::int32_t> rowptr_;
  std::vector<std::int32_t> rowpos_;
  std::vector<double> gm_;
  std::vector<double> gmx_;
  std::vector<MapByte> gmmap_;
  std::vector<MapByte> gmxmap_;
  std::unordered_map<std::uint64_t, Pending> pending_;
};

// Walks of the positions held in one row or column of a store, in
// ascending order of the other index (1-based): F(position, index). The
// store is compacted first; positions added during the walk are not
// visited.
template <class F>
void for_each_in_row(MatrixStore& m, std::int32_t i, F&& f) {
  m.compact();
  const std::int32_t* rp = m.rowptr();
  const std::int32_t* pos = m.rowpos();
  const std::int32_t* col = m.colind();
  for (std::int32_t k = rp[i - 1]; k < rp[i]; ++k) f(pos[k], col[pos[k]] + 1);
}

template <class F>
void for_each_in_column(MatrixStore& m, std::int32_t j, F&& f) {
  m.compact();
  const std::int32_t* cp = m.colptr();
  const std::int32_t* ri = m.rowind();
  for (std::int32_t p = cp[j - 1]; p < cp[j]; ++p) f(p, ri[p] + 1);
}

}  // namespace kalvo
