// The network matrices of the electrical subsystems in their two layouts,
// their per-subsystem views, and SUBSYSDIM.
#include "storage/matrices.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "include/s0.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "storage/storage.hpp"
#include "storage/matrix_store.hpp"
#include "storage/storage_internal.hpp"

namespace kalvo {

namespace {

// NONE means no matrix is allocated yet; layout_now then follows USE_SUBSYSDIM.
enum class Layout { NONE, SHARED, PER_SUBSYSTEM };

// Fixed at the first allocation of a matrix, kept until FREEMATRICES, so
// that a later change of USE_SUBSYSDIM cannot send the views to the other
// (unallocated) layout.
Layout g_layout = Layout::NONE;

// One SsMatrix per subsystem, each with its own order; subsystems held on their pattern get
// order-0 records.
Array<SsMatrix, 1> g_records;  // per-subsystem layout
// Each of the four shared arrays holds one slice per subsystem in its third index, every slice of
// the same order.
Array<double, 3> g_gm;         // shared layout (NODES, NODES, SUBSYS)
Array<MapByte, 3> g_gmmap;
Array<double, 3> g_gmx;  // shared layout (MATORDER, MATORDER, SUBSYS)
Array<MapByte, 3> g_gmxmap;

// Subsystems solved by the sparse solver (USE_SPARSE with more nodes than
// SPARSE_LIMIT when the conductance matrices are first allocated) hold their
// matrices on their pattern, in either layout; their dense arrays stay
// empty. Index s - 1; nullptr for a subsystem held densely.
struct HeldOnPattern {
  // Created only by choose_stores, on the first ALLOCATION.
  std::unique_ptr<MatrixStore> store;
  // Fixed at creation; later runs that need more nodes than this stop the run.
  std::int32_t nodes = 0;     // order of GM and GMMAP
  // Set by ALLOCATIONX; until then pattern_view hands out a null view for GMX and GMXMAP.
  bool extended = false;      // GMX and GMXMAP allocated
};
// Grown only up to the last subsystem held on its pattern, so it can be shorter than the subsystem
// count; store_of treats the missing tail as dense.
std::vector<HeldOnPattern> g_stores;

// Read only while choosing the stores, so later changes to USE_SPARSE or SPARSE_LIMIT do not move
// a subsystem between dense and pattern storage.
bool held_on_pattern(std::int64_t nodes) { return USE_SPARSE && nodes > SPARSE_LIMIT; }

// Returns nullptr for an index outside 1 to g_stores.size() as well as for a dense entry, so
// callers may pass any subsystem number.
MatrixStore* store_of(std::int64_t iss) {
  if (iss < 1 || iss > static_cast<std::int64_t>(g_stores.size())) return nullptr;
  return g_stores[static_cast<std::size_t>(iss - 1)].store.get();
}

Layout layout_now() {
  if (g_layout != Layout::NONE) return g_layout;
  return USE_SUBSYSDIM ? Layout::PER_SUBSYSTEM : Layout::SHARED;
}

std::int64_t non_negative(std::int64_t v) { return v < 0 ? 0 : v; }

// SIZES(i), 0 for an entry that SIZES does not have.
std::int64_t size_at(const Array<std::int32_t, 1>& sizes, std::int64_t i) {
  // Guards both an unallocated SIZES and an index outside its bounds, so short SIZES arrays give
  // order 0 and not an out-of-bounds read.
  if (!sizes.allocated() || i < sizes.lbound(1) || i > sizes.ubound(1)) return 0;
  return non_negative(sizes(i));
}

std::int64_t record_count() { return g_records.allocated() ? static_cast<std::int64_t>(g_records.size()) : 0; }

// Each record's four arrays are released before the record array itself, so none of their storage
// is left behind.
void release_records() noexcept {
  if (g_records.allocated()) {
    for (auto& r : g_records) {
      r.GMX.release();
      r.GM.release();
      r.GMMAP.release();
      r.GMXMAP.release();
    }
  }
  g_records.release();
}

template <class T, int R>
void zero(Array<T, R>& a) {
  if (a.allocated()) std::fill_n(a.data(), a.size(), T{});
}

// The two-line error message of a failed allocation and the fatal stop.
[[noreturn]] void allocation_failed() {
  // The third argument 2 and the fourth 2 then -1 are passed as they stand; the two calls form the
  // two lines of one message.
  POSTMSG(0, 0, 2, 2, "Memory requirement too high, Errors in allocation. ");
  POSTMSG(0, 0, 2, -1, "Try optimize memory allocation in Project Settings or use 64-bit build of library.");
  ABORTRUN("ALLOCATION", 0);
}

[[noreturn]] void bad_subsystem(const char* routine, std::int32_t iss, std::int64_t count) {
  std::string line = "ERROR: ";
  line += routine;
  // For example, "ERROR: GETGM: subsystem number 7 outside 1 to 5".
  line += ": subsystem number " + std::to_string(iss) + " outside 1 to " + std::to_string(count);
  storage::console_line(line);
  ABORTRUN(routine, 0);
}

template <class T>
MatrixView<T> view_of(Array<T, 2>& m) {
  if (!m.allocated()) return {};
  const auto rows = static_cast<std::int32_t>(m.extent(1));
  // Column lengths come from the first extent and row lengths from the second; the row count is
  // also passed as the last field.
  return {m.data(), rows, static_cast<std::int32_t>(m.extent(2)), rows};
}

template <class T>
MatrixView<T> slice_of(Array<T, 3>& m, std::int32_t iss) {
  const std::int64_t n = m.extent(1);
  // Slice iss begins (iss - 1) * n * extent(2) elements in; order 4 and iss 3 give offset 32.
  return {m.data() + (iss - 1) * n * m.extent(2), static_cast<std::int32_t>(n),
          static_cast<std::int32_t>(m.extent(2)), n};
}

template <class T, class Field>
MatrixView<T> record_view(const char* routine, std::int32_t iss, Field field) {
  // An unallocated record array gives a null view instead of a stop, while a bad number with
  // records present ends the run.
  if (!g_records.allocated()) return {};
  if (iss < 1 || iss > record_count()) bad_subsystem(routine, iss, record_count());
  return view_of(g_records(iss).*field);
}

template <class T>
MatrixView<T> shared_view(const char* routine, Array<T, 3>& m, std::int32_t iss) {
  // As in record_view, a null view comes back before any range check when nothing is allocated;
  // the range is the third extent, the slice count.
  if (!m.allocated()) return {};
  if (iss < 1 || iss > m.extent(3)) bad_subsystem(routine, iss, m.extent(3));
  return slice_of(m, iss);
}

}  // namespace

void ALLOCSSDIM(const std::int32_t& N, std::int32_t& STATUS) {
  STATUS = 0;
  const std::int32_t n = N;
  try {
    // A negative N is passed as 0, so SUBSYSDIM then has no entries.
    storage::allocate_entry(storage::desc_of(&SUBSYSDIM), n < 0 ? 0 : n);
    SUBSYSDIM.fill(0);
  } catch (const std::bad_alloc&) {
    // The dimension reader does not look at the status: stop here rather
    // than leave the matrices without their node counts.
    STATUS = 1;
    storage::out_of_memory("ALLOCSSDIM", "SUBSYSDIM");
  }
}

namespace {

// First allocation: which subsystems hold their matrices on their pattern.
// Returns the largest order among the others.
std::int64_t choose_stores(std::int32_t n_ss, const Array<std::int32_t, 1>& sizes) {
  // Example, if SPARSE_LIMIT were 500 and USE_SPARSE set: sizes 10, 900 and 20 give g_stores of
  // length 2 (entry 1 null, entry 2 of order 900) and return 20.
  std::int64_t dense_order = 0;
  // Drops any stores left over, so only the current call's choice counts.
  g_stores.clear();
  for (std::int64_t i = 1; i <= n_ss; ++i) {
    const std::int64_t n = size_at(sizes, i);
    if (!held_on_pattern(n)) {
      dense_order = std::max(dense_order, n);
      continue;
    }
    g_stores.resize(static_cast<std::size_t>(i));
    HeldOnPattern& h = g_stores[static_cast<std::size_t>(i - 1)];
    h.store = std::make_unique<MatrixStore>(static_cast<std::int32_t>(n));
    h.nodes = static_cast<std::int32_t>(n);
  }
  return dense_order;
}

// Clears GM and GMMAP of the stores and marks their diagonals present.
void clear_stores(const Array<std::int32_t, 1>& sizes) {
  for (std::size_t k = 0; k < g_stores.size(); ++k) {
    HeldOnPattern& h = g_stores[k];
    if (!h.store) continue;
    const std::int64_t n = size_at(sizes, static_cast<std::int64_t>(k) + 1);
    // Same growth check as for dense records: a pattern store keeps the order chosen on the first
    // run.
    if (n > h.nodes) {
      const std::string line = "Network matrix of subsystem " + std::to_string(k + 1) + " has order " +
                               std::to_string(h.nodes) + ", fewer than its " + std::to_string(n) +
                               " nodes in this run.";
      POSTMSG(0, 0, 2, 1, line);
      ABORTRUN("ALLOCATION", 0);
    }
    h.store->clear(false);
    // The diagonal is set present on every call, because clear erased it, for the current node
    // count n, which may be below the store's order.
    for (std::int32_t d = 1; d <= n; ++d) h.store->mark(false, d, d) = MAP_PRESENT;
    h.store->compact();
  }
}

}  // namespace

void ALLOCATION(const std::int32_t& N, const Array<std::int32_t, 1>& SIZES, std::int32_t& STATUS) {
  STATUS = 0;
  const std::int32_t n_ss = N;
  // First means the primary array of the layout in force is not allocated; only then are the
  // stores chosen, and later runs reuse them.
  const bool first = layout_now() == Layout::PER_SUBSYSTEM ? !g_records.allocated() : !g_gm.allocated();
  std::int64_t dense_order = 0;
  if (first) {
    try {
      dense_order = choose_stores(n_ss, SIZES);
    } catch (const std::bad_alloc&) {
      g_stores.clear();
      allocation_failed();
    }
  }
  try {
    // Runs on every call, so stores are cleared and re-marked even when the dense arrays already
    // exist.
    clear_stores(SIZES);
  } catch (const std::bad_alloc&) {
    allocation_failed();
  }
  if (layout_now() == Layout::PER_SUBSYSTEM) {
    if (!g_records.allocated()) {
      try {
        const std::int64_t count = non_negative(n_ss);
        // The whole need (record headers plus every GM and GMMAP) is summed with overflow checks
        // and reserved before anything is allocated; an overflow is treated as memory too short.
        std::size_t need = storage::checked_bytes({count}, sizeof(SsMatrix));
        for (std::int64_t i = 1; i <= count; ++i) {
          const std::int64_t n = store_of(i) ? 0 : size_at(SIZES, i);
          const std::size_t b = storage::checked_bytes({n, n}, sizeof(double) + sizeof(MapByte));
          if (__builtin_add_overflow(need, b, &need)) throw std::bad_alloc();
        }
        storage::reserve_bytes(need);
        g_records.allocate(count);
        // The layout is fixed as soon as the records exist, before the per-record arrays, and
        // reset to NONE if a later step fails.
        g_layout = Layout::PER_SUBSYSTEM;
        // With N below 1 there are no records; the early return skips the clearing below.
        if (n_ss < 1) return;
        for (std::int64_t i = 1; i <= count; ++i) {
          const std::int64_t n = store_of(i) ? 0 : size_at(SIZES, i);
          g_records(i).GM.allocate(n, n);
          g_records(i).GMMAP.allocate(n, n);
        }
      } catch (const std::bad_alloc&) {
        release_records();
        g_layout = Layout::NONE;
        allocation_failed();
      }
    } else if (n_ss < 1) {
      return;
    }
    // Subsystems beyond the records allocated on the first call are skipped, not allocated.
    const std::int64_t count = std::min<std::int64_t>(n_ss, record_count());
    for (std::int64_t i = 1; i <= count; ++i) {
      if (store_of(i)) continue;
      SsMatrix& r = g_records(i);
      // The order is read from GM itself, which holds the first run's SIZES(i).
      const std::int64_t order = r.GM.allocated() ? r.GM.extent(1) : 0;
      const std::int64_t n = size_at(SIZES, i);
      if (n > order) {
        // Later runs keep the orders of the first run; a subsystem that has
        // grown would be written beyond its matrix.
        const std::string line = "Network matrix of subsystem " + std::to_string(i) + " has order " +
                                 std::to_string(order) + ", fewer than its " + std::to_string(n) +
                                 " nodes in this run.";
        POSTMSG(0, 0, 2, 1, line);
        ABORTRUN("ALLOCATION", 0);
      }
      zero(r.GM);
      zero(r.GMMAP);
      for (std::int64_t k = 1; k <= n; ++k) r.GMMAP(k, k) = MAP_PRESENT;
    }
    return;
  }

  // Shared layout.
  if (!g_gm.allocated()) {
    // Every slice has the largest order, unless some subsystems hold their
    // matrices on their pattern: then the largest order of the others.
    const std::int64_t nodes = g_stores.empty() ? non_negative(NDAVAIL(nd::NODES)) : dense_order;
    // When no subsystem is held on its pattern, the slice order is NDAVAIL(NODES); otherwise it is
    // the largest dense order from choose_stores.
    const std::int64_t nss = non_negative(NDAVAIL(nd::SUBSYS));
    try {
      storage::reserve_bytes(storage::checked_bytes({nodes, nodes, nss}, sizeof(double) + sizeof(MapByte)));
      g_gm.allocate(nodes, nodes, nss);
      g_gmmap.allocate(nodes, nodes, nss);
      g_layout = Layout::SHARED;
    } catch (const std::bad_alloc&) {
      g_gm.release();
      g_gmmap.release();
      allocation_failed();
    }
  }
  zero(g_gm);
  zero(g_gmmap);
  // The diagonal is marked on the full order of every slice, whatever SIZES holds for that
  // subsystem.
  const std::int64_t nodes = g_gmmap.extent(1);
  for (std::int64_t s = 1; s <= g_gmmap.extent(3); ++s)
    for (std::int64_t k = 1; k <= nodes; ++k) g_gmmap(k, k, s) = MAP_PRESENT;
}

void ALLOCATIONX(const std::int32_t& N, const Array<std::int32_t, 1>& SIZES, std::int32_t& STATUS) {
  STATUS = 0;
  const std::int32_t n_ss = N;
  std::int64_t dense_order = 0;
  // Pattern stores are extended to at least their GM order, with the largest SIZES entry among the
  // dense subsystems kept for the shared layout: stores of order 900 and SIZES 950 raise the order
  // to 950.
  for (std::int64_t i = 1; i <= std::max<std::int64_t>(n_ss, 0); ++i) {
    HeldOnPattern* h = store_of(i) ? &g_stores[static_cast<std::size_t>(i - 1)] : nullptr;
    if (!h) {
      dense_order = std::max(dense_order, size_at(SIZES, i));
      continue;
    }
    try {
      h->store->raise_order(static_cast<std::int32_t>(std::max<std::int64_t>(size_at(SIZES, i), h->nodes)));
      h->store->clear(true);
    } catch (const std::bad_alloc&) {
      allocation_failed();
    }
    // Set only after raise_order and clear succeed, so pattern_view never shows an extended store
    // that was not prepared.
    h->extended = true;
  }
  if (layout_now() == Layout::PER_SUBSYSTEM) {
    if (n_ss < 1) return;
    // GMX records hang on the GM records, so ALLOCATION must have run first in this layout.
    if (!g_records.allocated()) {
      POSTMSG(0, 0, 2, 1, "Extended network matrices asked for before the conductance matrices.");
      ABORTRUN("ALLOCATION", 0);
    }
    const std::int64_t count = std::min<std::int64_t>(n_ss, record_count());
    try {
      std::size_t need = 0;
      // Summed and reserved up front as in ALLOCATION; pattern subsystems get order-0 matrices.
      for (std::int64_t i = 1; i <= count; ++i) {
        const std::int64_t m = store_of(i) ? 0 : size_at(SIZES, i);
        const std::size_t b = storage::checked_bytes({m, m}, sizeof(double) + sizeof(MapByte));
        if (__builtin_add_overflow(need, b, &need)) throw std::bad_alloc();
      }
      storage::reserve_bytes(need);
      for (std::int64_t i = 1; i <= count; ++i) {
        const std::int64_t m = store_of(i) ? 0 : size_at(SIZES, i);
        g_records(i).GMX.allocate(m, m);
        g_records(i).GMXMAP.allocate(m, m);
      }
    } catch (const std::bad_alloc&) {
      // On failure every record's GMX and GMXMAP are released, not just those of this call, before
      // the stop.
      for (auto& r : g_records) {
        r.GMX.release();
        r.GMXMAP.release();
      }
      allocation_failed();
    }
    for (std::int64_t i = 1; i <= count; ++i) {
      zero(g_records(i).GMX);
      zero(g_records(i).GMXMAP);
    }
    return;
  }

  // Shared layout.
  if (!g_gmx.allocated()) {
    // MATORDER is the order unless stores exist; then it is the largest dense SIZES entry counted
    // above.
    const std::int64_t order = g_stores.empty() ? non_negative(MATORDER) : dense_order;
    const std::int64_t nss = non_negative(NDAVAIL(nd::SUBSYS));
    try {
      storage::reserve_bytes(storage::checked_bytes({order, order, nss}, sizeof(double) + sizeof(MapByte)));
      g_gmx.allocate(order, order, nss);
      g_gmxmap.allocate(order, order, nss);
      g_layout = Layout::SHARED;
    } catch (const std::bad_alloc&) {
      g_gmx.release();
      g_gmxmap.release();
      allocation_failed();
    }
  }
  // Unlike ALLOCATION, no diagonal of GMXMAP is marked.
  zero(g_gmx);
  zero(g_gmxmap);
}

void CLEARMATRICES(const std::int32_t& N) {
  // Extended parts of the pattern stores are cleared whatever the layout.
  for (std::int64_t i = 1; i <= std::max<std::int64_t>(N, 0); ++i)
    if (MatrixStore* m = store_of(i)) m->clear(true);
  if (layout_now() == Layout::PER_SUBSYSTEM) {
    // A negative N makes count negative and the loop empty.
    const std::int64_t count = std::min<std::int64_t>(N, record_count());
    for (std::int64_t i = 1; i <= count; ++i) {
      zero(g_records(i).GMX);
      zero(g_records(i).GMXMAP);
    }
    return;
  }
  zero(g_gmx);
  zero(g_gmxmap);
}

void FREEMATRICES(std::int32_t& STATUS) {
  SUBSYSDIM.release();
  // Swapping with an empty vector frees its capacity as well as the stores it owns.
  std::vector<HeldOnPattern>().swap(g_stores);
  release_records();
  g_gmx.release();
  g_gm.release();
  g_gmmap.release();
  g_gmxmap.release();
  // Back to NONE, so the next allocation reads USE_SUBSYSDIM again.
  g_layout = Layout::NONE;
  STATUS = 0;
}

namespace {

// The view of a subsystem held on its pattern; a null view for the
// extended matrix before ALLOCATIONX.
template <class T>
bool pattern_view(std::int32_t iss, bool extended, MatrixView<T>& view) {
  MatrixStore* m = store_of(iss);
  // false sends the caller on to the dense arrays of the layout.
  if (!m) return false;
  const HeldOnPattern& h = g_stores[static_cast<std::size_t>(iss - 1)];
  // True is still returned with a null view here, so a pattern subsystem never falls through to
  // the dense GMX arrays.
  if (extended && !h.extended) {
    view = {};
  } else {
    // GMX uses the store's possibly raised order, GM the node count fixed at creation.
    const std::int32_t n = extended ? m->order() : h.nodes;
    view = MatrixView<T>(m, extended, n, n);
  }
  return true;
}

}  // namespace

namespace detail {
// Indices are narrowed to 32 bits for the store.
double& store_value(MatrixStore* m, bool extended, std::int64_t i, std::int64_t j) {
  return m->value(extended, static_cast<std::int32_t>(i), static_cast<std::int32_t>(j));
}
MapByte& store_mark(MatrixStore* m, bool extended, std::int64_t i, std::int64_t j) {
  return m->mark(extended, static_cast<std::int32_t>(i), static_cast<std::int32_t>(j));
}
}  // namespace detail

GmView GETGM(const std::int32_t& ISS) {
  // The pattern store is checked first, so a pattern subsystem is never looked up in the dense
  // layout.
  if (GmView v; pattern_view(ISS, false, v)) return v;
  if (layout_now() == Layout::PER_SUBSYSTEM) return record_view<double>("GETGM", ISS, &SsMatrix::GM);
  return shared_view("GETGM", g_gm, ISS);
}

MapView GETGMMAP(const std::int32_t& ISS) {
  if (MapView v; pattern_view(ISS, false, v)) return v;
  if (layout_now() == Layout::PER_SUBSYSTEM) return record_view<MapByte>("GETGMMAP", ISS, &SsMatrix::GMMAP);
  return shared_view("GETGMMAP", g_gmmap, ISS);
}

GmView GETGMX(const std::int32_t& ISS) {
  if (GmView v; pattern_view(ISS, true, v)) return v;
  if (layout_now() == Layout::PER_SUBSYSTEM) return record_view<double>("GETGMX", ISS, &SsMatrix::GMX);
  return shared_view("GETGMX", g_gmx, ISS);
}

MapView GETGMXMAP(const std::int32_t& ISS) {
  if (MapView v; pattern_view(ISS, true, v)) return v;
  if (layout_now() == Layout::PER_SUBSYSTEM) return record_view<MapByte>("GETGMXMAP", ISS, &SsMatrix::GMXMAP);
  return shared_view("GETGMXMAP", g_gmxmap, ISS);
}

SsMatrix* GETSSMATRIX(const std::int32_t& ISS) {
  // Unlike the views, a bad number here gives nullptr instead of stopping the run.
  if (layout_now() != Layout::PER_SUBSYSTEM || ISS < 1 || ISS > record_count()) return nullptr;
  return &g_records(ISS);
}

namespace storage {

bool per_subsystem_layout() { return layout_now() == Layout::PER_SUBSYSTEM; }

MatrixStore* matrix_store(std::int32_t iss) { return store_of(iss); }

// Counts record headers, dense elements of both layouts and the store bytes, at element sizes and
// not allocator overhead.
std::size_t matrix_bytes() {
  std::size_t total = 0;
  if (g_records.allocated()) {
    total += g_records.size() * sizeof(SsMatrix);
    for (const auto& r : g_records)
      total += (r.GM.size() + r.GMX.size()) * sizeof(double) + (r.GMMAP.size() + r.GMXMAP.size()) * sizeof(MapByte);
  }
  total += (g_gm.size() + g_gmx.size()) * sizeof(double) + (g_gmmap.size() + g_gmxmap.size()) * sizeof(MapByte);
  for (const auto& h : g_stores)
    if (h.store) total += h.store->bytes();
  return total;
}

}  // namespace storage
}  // namespace kalvo
