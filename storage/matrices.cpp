// The network matrices of the electrical subsystems in their two layouts,
// their per-subsystem views, and SUBSYSDIM.
#include "storage/matrices.hpp"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "storage/storage.hpp"
#include "storage/storage_internal.hpp"

namespace kalvo {

namespace {

enum class Layout { NONE, SHARED, PER_SUBSYSTEM };

// Fixed at the first allocation of a matrix, kept until FREEMATRICES, so
// that a later change of USE_SUBSYSDIM cannot send the views to the other
// (unallocated) layout.
Layout g_layout = Layout::NONE;

Array<SsMatrix, 1> g_records;  // per-subsystem layout
Array<double, 3> g_gm;         // shared layout (NODES, NODES, SUBSYS)
Array<MapByte, 3> g_gmmap;
Array<double, 3> g_gmx;  // shared layout (MATORDER, MATORDER, SUBSYS)
Array<MapByte, 3> g_gmxmap;

Layout layout_now() {
  if (g_layout != Layout::NONE) return g_layout;
  return USE_SUBSYSDIM ? Layout::PER_SUBSYSTEM : Layout::SHARED;
}

std::int64_t non_negative(std::int64_t v) { return v < 0 ? 0 : v; }

// SIZES(i), 0 for an entry that SIZES does not have.
std::int64_t size_at(const Array<std::int32_t, 1>& sizes, std::int64_t i) {
  if (!sizes.allocated() || i < sizes.lbound(1) || i > sizes.ubound(1)) return 0;
  return non_negative(sizes(i));
}

std::int64_t record_count() { return g_records.allocated() ? static_cast<std::int64_t>(g_records.size()) : 0; }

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
  POSTMSG(0, 0, 2, 2, "Memory requirement too high, Errors in allocation. ");
  POSTMSG(0, 0, 2, -1, "Try optimize memory allocation in Project Settings or use 64-bit build of library.");
  ABORTRUN("ALLOCATION", 0);
}

[[noreturn]] void bad_subsystem(const char* routine, std::int32_t iss, std::int64_t count) {
  std::string line = "ERROR: ";
  line += routine;
  line += ": subsystem number " + std::to_string(iss) + " outside 1 to " + std::to_string(count);
  storage::console_line(line);
  ABORTRUN(routine, 0);
}

template <class T>
MatrixView<T> view_of(Array<T, 2>& m) {
  if (!m.allocated()) return {};
  const auto rows = static_cast<std::int32_t>(m.extent(1));
  return {m.data(), rows, static_cast<std::int32_t>(m.extent(2)), rows};
}

template <class T>
MatrixView<T> slice_of(Array<T, 3>& m, std::int32_t iss) {
  const std::int64_t n = m.extent(1);
  return {m.data() + (iss - 1) * n * m.extent(2), static_cast<std::int32_t>(n),
          static_cast<std::int32_t>(m.extent(2)), n};
}

template <class T, class Field>
MatrixView<T> record_view(const char* routine, std::int32_t iss, Field field) {
  if (!g_records.allocated()) return {};
  if (iss < 1 || iss > record_count()) bad_subsystem(routine, iss, record_count());
  return view_of(g_records(iss).*field);
}

template <class T>
MatrixView<T> shared_view(const char* routine, Array<T, 3>& m, std::int32_t iss) {
  if (!m.allocated()) return {};
  if (iss < 1 || iss > m.extent(3)) bad_subsystem(routine, iss, m.extent(3));
  return slice_of(m, iss);
}

}  // namespace

void ALLOCSSDIM(const std::int32_t& N, std::int32_t& STATUS) {
  STATUS = 0;
  const std::int32_t n = N;
  try {
    storage::allocate_entry(storage::desc_of(&SUBSYSDIM), n < 0 ? 0 : n);
    SUBSYSDIM.fill(0);
  } catch (const std::bad_alloc&) {
    // The dimension reader does not look at the status: stop here rather
    // than leave the matrices without their node counts.
    STATUS = 1;
    storage::out_of_memory("ALLOCSSDIM", "SUBSYSDIM");
  }
}

void ALLOCATION(const std::int32_t& N, const Array<std::int32_t, 1>& SIZES, std::int32_t& STATUS) {
  STATUS = 0;
  const std::int32_t n_ss = N;
  if (layout_now() == Layout::PER_SUBSYSTEM) {
    if (!g_records.allocated()) {
      try {
        const std::int64_t count = non_negative(n_ss);
        std::size_t need = storage::checked_bytes({count}, sizeof(SsMatrix));
        for (std::int64_t i = 1; i <= count; ++i) {
          const std::int64_t n = size_at(SIZES, i);
          const std::size_t b = storage::checked_bytes({n, n}, sizeof(double) + sizeof(MapByte));
          if (__builtin_add_overflow(need, b, &need)) throw std::bad_alloc();
        }
        storage::reserve_bytes(need);
        g_records.allocate(count);
        g_layout = Layout::PER_SUBSYSTEM;
        if (n_ss < 1) return;
        for (std::int64_t i = 1; i <= count; ++i) {
          const std::int64_t n = size_at(SIZES, i);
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
    const std::int64_t count = std::min<std::int64_t>(n_ss, record_count());
    for (std::int64_t i = 1; i <= count; ++i) {
      SsMatrix& r = g_records(i);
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
    const std::int64_t nodes = non_negative(NDAVAIL(nd::NODES));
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
  const std::int64_t nodes = g_gmmap.extent(1);
  for (std::int64_t s = 1; s <= g_gmmap.extent(3); ++s)
    for (std::int64_t k = 1; k <= nodes; ++k) g_gmmap(k, k, s) = MAP_PRESENT;
}

void ALLOCATIONX(const std::int32_t& N, const Array<std::int32_t, 1>& SIZES, std::int32_t& STATUS) {
  STATUS = 0;
  const std::int32_t n_ss = N;
  if (layout_now() == Layout::PER_SUBSYSTEM) {
    if (n_ss < 1) return;
    if (!g_records.allocated()) {
      POSTMSG(0, 0, 2, 1, "Extended network matrices asked for before the conductance matrices.");
      ABORTRUN("ALLOCATION", 0);
    }
    const std::int64_t count = std::min<std::int64_t>(n_ss, record_count());
    try {
      std::size_t need = 0;
      for (std::int64_t i = 1; i <= count; ++i) {
        const std::int64_t m = size_at(SIZES, i);
        const std::size_t b = storage::checked_bytes({m, m}, sizeof(double) + sizeof(MapByte));
        if (__builtin_add_overflow(need, b, &need)) throw std::bad_alloc();
      }
      storage::reserve_bytes(need);
      for (std::int64_t i = 1; i <= count; ++i) {
        const std::int64_t m = size_at(SIZES, i);
        g_records(i).GMX.allocate(m, m);
        g_records(i).GMXMAP.allocate(m, m);
      }
    } catch (const std::bad_alloc&) {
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
    const std::int64_t order = non_negative(MATORDER);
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
  zero(g_gmx);
  zero(g_gmxmap);
}

void CLEARMATRICES(const std::int32_t& N) {
  if (layout_now() == Layout::PER_SUBSYSTEM) {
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
  release_records();
  g_gmx.release();
  g_gm.release();
  g_gmmap.release();
  g_gmxmap.release();
  g_layout = Layout::NONE;
  STATUS = 0;
}

GmView GETGM(const std::int32_t& ISS) {
  if (layout_now() == Layout::PER_SUBSYSTEM) return record_view<double>("GETGM", ISS, &SsMatrix::GM);
  return shared_view("GETGM", g_gm, ISS);
}

MapView GETGMMAP(const std::int32_t& ISS) {
  if (layout_now() == Layout::PER_SUBSYSTEM) return record_view<MapByte>("GETGMMAP", ISS, &SsMatrix::GMMAP);
  return shared_view("GETGMMAP", g_gmmap, ISS);
}

GmView GETGMX(const std::int32_t& ISS) {
  if (layout_now() == Layout::PER_SUBSYSTEM) return record_view<double>("GETGMX", ISS, &SsMatrix::GMX);
  return shared_view("GETGMX", g_gmx, ISS);
}

MapView GETGMXMAP(const std::int32_t& ISS) {
  if (layout_now() == Layout::PER_SUBSYSTEM) return record_view<MapByte>("GETGMXMAP", ISS, &SsMatrix::GMXMAP);
  return shared_view("GETGMXMAP", g_gmxmap, ISS);
}

SsMatrix* GETSSMATRIX(const std::int32_t& ISS) {
  if (layout_now() != Layout::PER_SUBSYSTEM || ISS < 1 || ISS > record_count()) return nullptr;
  return &g_records(ISS);
}

namespace storage {

bool per_subsystem_layout() { return layout_now() == Layout::PER_SUBSYSTEM; }

std::size_t matrix_bytes() {
  std::size_t total = 0;
  if (g_records.allocated()) {
    total += g_records.size() * sizeof(SsMatrix);
    for (const auto& r : g_records)
      total += (r.GM.size() + r.GMX.size()) * sizeof(double) + (r.GMMAP.size() + r.GMXMAP.size()) * sizeof(MapByte);
  }
  total += (g_gm.size() + g_gmx.size()) * sizeof(double) + (g_gmmap.size() + g_gmxmap.size()) * sizeof(MapByte);
  return total;
}

}  // namespace storage
}  // namespace kalvo
