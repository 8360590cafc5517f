// Sizing of the engine arrays from the dimension vector and their allocation
// in groups.
#include <sys/sysinfo.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/radiolinks.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "include/s4.hpp"
#include "run/fatal_stop.hpp"
#include "storage/matrices.hpp"
#include "storage/storage.hpp"
#include "storage/storage_internal.hpp"

namespace kalvo {
namespace storage {

namespace {

std::size_t g_memory_limit = 0;  // 0: the default

std::size_t default_memory_limit() {
  struct sysinfo si {};
  if (sysinfo(&si) != 0) return std::numeric_limits<std::size_t>::max();
  const unsigned __int128 total =
      (static_cast<unsigned __int128>(si.totalram) + si.totalswap) * (si.mem_unit ? si.mem_unit : 1);
  if (total > std::numeric_limits<std::size_t>::max()) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(total);
}

std::int32_t at_least(std::int32_t v, std::int32_t lo) { return v < lo ? lo : v; }

// The entries allocated from NDAVAIL by ALLOCSTORAGE's sizing rules.
bool sized_by_driver(int k) { return (k >= 1 && k <= 49) || (k >= 51 && k <= 64) || (k >= 69 && k <= 73); }

// Runs an allocation of a group routine called alone; memory too short ends
// the run as the dimension reader does.
template <class F>
void group_guarded(std::string_view routine, F&& allocate) {
  try {
    allocate();
  } catch (const std::bad_alloc&) {
    console_line("Problems in dynamic allocation from data file");
    ABORTRUN(routine, 1);
  }
}

// Runs an allocation of a routine without status; memory too short ends the
// run with the out-of-memory report.
template <class F>
void oom_guarded(std::string_view routine, std::string_view what, F&& allocate) {
  try {
    allocate();
  } catch (const std::bad_alloc&) {
    out_of_memory(routine, what);
  }
}

}  // namespace

void console_line(std::string_view text) {
  std::printf(" %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stdout);
}

void out_of_memory(std::string_view routine, std::string_view what) {
  std::string line = "ERROR(";
  line.append(routine);
  line += "): Ran out of memory while allocating ";
  line.append(what);
  console_line(line);
  ABORTRUN(routine, 0);
}

std::size_t memory_limit() { return g_memory_limit ? g_memory_limit : default_memory_limit(); }
void set_memory_limit(std::size_t bytes) { g_memory_limit = bytes; }

std::size_t storage_bytes() {
  std::size_t total = 0;
  for (const auto& d : array_table())
    if (d.allocated()) total += d.bytes();
  return total + matrix_bytes();
}

void reserve_bytes(std::size_t bytes) {
  const std::size_t limit = memory_limit();
  const std::size_t held = storage_bytes();
  if (held > limit || bytes > limit - held) throw std::bad_alloc();
}

std::size_t checked_bytes(std::initializer_list<std::int64_t> extents, std::size_t elem_size) {
  std::size_t total = elem_size;
  for (std::int64_t e : extents) {
    const auto n = static_cast<std::size_t>(std::max<std::int64_t>(e, 0));
    if (__builtin_mul_overflow(total, n, &total)) throw std::bad_alloc();
  }
  return total;
}

const ArrayDesc& desc_of(const void* object) {
  for (const auto& d : array_table())
    if (d.object == object) return d;
  // Every engine array variable is in the table; reaching this is a
  // programming fault, not a case fault.
  std::fprintf(stderr, "storage: array not in the table\n");
  std::abort();
}

void allocate_extents(const ArrayDesc& d, const std::int64_t* extents) {
  std::size_t bytes = d.ops->elem_size;
  for (int r = 0; r < d.rank; ++r) {
    const auto n = static_cast<std::size_t>(std::max<std::int64_t>(extents[r], 0));
    if (__builtin_mul_overflow(bytes, n, &bytes)) throw std::bad_alloc();
  }
  const std::size_t held = d.allocated() ? d.bytes() : 0;
  if (bytes > held) reserve_bytes(bytes - held);
  d.ops->allocate(d.object, extents);
}

void allocate_entry(const ArrayDesc& d, std::int64_t given) {
  std::int64_t ext[MAX_TABLE_RANK] = {};
  for (int r = 0; r < d.rank; ++r) ext[r] = extent_value(d.ext[r], given);
  allocate_extents(d, ext);
}

void allocate_group(AllocGroup g, bool snap) {
  for (const auto& d : array_table()) {
    if (d.group != g) continue;
    if (d.object == &DSX && (!snap || DSX.allocated())) continue;
    allocate_entry(d);
    if (d.object == &SWMON) SWMON.fill(LFALSE);
  }
}

void derive_ndavail() {
  for (int k = 1; k <= NDAVAIL_SIZE; ++k) {
    if (!sized_by_driver(k)) continue;
    const std::int32_t n = ND(k);
    if (k == nd::UMEC) {
      NDAVAIL(k) = at_least(n, 10);
    } else if (k == nd::OGBS) {
      // The next multiple of ten strictly above the count; formed in 64 bits
      // and held to the 32-bit range (such a count cannot be allocated).
      const std::int64_t v = 10 * (static_cast<std::int64_t>(at_least(n, 1)) / 10) + 10;
      NDAVAIL(k) = static_cast<std::int32_t>(std::min<std::int64_t>(v, std::numeric_limits<std::int32_t>::max()));
    } else {
      NDAVAIL(k) = at_least(n, 1);
    }
  }
}

// Memory the process can still take: what the system reports available
// (free memory and reclaimable caches, /proc/meminfo) plus free swap, or
// its totals when that cannot be read; never more than the memory limit.
std::size_t memory_available() {
  std::size_t avail = 0;
  bool found = false;
  if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
    char key[64];
    unsigned long long kb = 0;
    while (std::fscanf(f, "%63s %llu kB", key, &kb) == 2) {
      if (std::strcmp(key, "MemAvailable:") == 0 || std::strcmp(key, "SwapFree:") == 0) {
        avail += static_cast<std::size_t>(kb) * 1024u;
        found = true;
      }
    }
    std::fclose(f);
  }
  const std::size_t limit = memory_limit();
  return found ? std::min(avail, limit) : limit;
}

namespace {

// The bytes of the arrays that ALLOCSTORAGE is about to allocate, and the
// dimension that takes the largest share of them. False when the total
// exceeds what the system can give: nothing is allocated then, so a case
// that declares a huge dimension is refused at once.
bool storage_fits(bool snap) {
  // Extents are formed as twice an entry, or an entry plus another, and
  // indices run one past them: an entry must leave that room in 32 bits.
  constexpr std::int32_t kLargestEntry = std::numeric_limits<std::int32_t>::max() / 2;
  for (int k = 1; k <= NDAVAIL_SIZE; ++k) {
    if (!sized_by_driver(k) || NDAVAIL(k) <= kLargestEntry) continue;
    const std::string_view name = nd_keyword_of(k);
    std::string line = "Dimension ";
    line += name.empty() ? "entry " + std::to_string(k) : std::string(name);
    line += " = " + std::to_string(ND(k)) + " is larger than the engine can index (at most " +
            std::to_string(kLargestEntry) + ").";
    console_line(line);
    return false;
  }
  std::array<unsigned __int128, NDAVAIL_SIZE + 1> share{};
  unsigned __int128 total = 0;
  for (const auto& d : array_table()) {
    if (d.group > AllocGroup::MNA) continue;
    if (d.object == &DSX && (!snap || DSX.allocated())) continue;
    unsigned __int128 bytes = d.ops->elem_size;
    for (int r = 0; r < d.rank; ++r) bytes *= static_cast<unsigned __int128>(std::max<std::int64_t>(extent_value(d.ext[r]), 0));
    total += bytes;
    for (int r = 0; r < d.rank; ++r) {
      const Ext& e = d.ext[r];
      if (e.kind == Ext::ENTRY || e.kind == Ext::TWICE || e.kind == Ext::MAX2 || e.kind == Ext::SUM2) {
        if (e.a >= 1 && e.a <= NDAVAIL_SIZE) share[static_cast<std::size_t>(e.a)] += bytes;
        if ((e.kind == Ext::MAX2 || e.kind == Ext::SUM2) && e.b >= 1 && e.b <= NDAVAIL_SIZE)
          share[static_cast<std::size_t>(e.b)] += bytes;
      }
    }
  }
  const std::size_t avail = memory_available();
  if (total <= avail) return true;
  int largest = 1;
  for (int k = 1; k <= NDAVAIL_SIZE; ++k)
    if (share[static_cast<std::size_t>(k)] > share[static_cast<std::size_t>(largest)]) largest = k;
  const std::string_view name = nd_keyword_of(largest);
  const auto mib = [](unsigned __int128 b) {
    const unsigned __int128 m = b >> 20;
    return m > std::numeric_limits<unsigned long long>::max() ? std::numeric_limits<unsigned long long>::max()
                                                              : static_cast<unsigned long long>(m);
  };
  std::string line = "Dimension ";
  line += name.empty() ? "entry " + std::to_string(largest) : std::string(name);
  line += " = " + std::to_string(ND(largest)) + ": the engine's arrays would need ";
  line += std::to_string(mib(total)) + " MB";
  line += ", more than the " + std::to_string(mib(avail)) + " MB of memory available.";
  console_line(line);
  return false;
}

}  // namespace

void allocate_storage(std::int32_t& STATUS, bool snap) {
  STATUS = 0;
  derive_ndavail();
  if (!storage_fits(snap)) {
    STATUS = 1;
    return;
  }
  try {
    for (int g = static_cast<int>(AllocGroup::CORE); g <= static_cast<int>(AllocGroup::MNA); ++g)
      allocate_group(static_cast<AllocGroup>(g), snap);
  } catch (const std::bad_alloc&) {
    STATUS = 1;
  }
}

}  // namespace storage

void ALLOCSTORAGE(std::int32_t& STATUS) { storage::allocate_storage(STATUS, storage::snap_start()); }

#define KALVO_GROUP_ROUTINE(ROUTINE, GROUP)                                                  \
  void ROUTINE() {                                                                           \
    storage::group_guarded(#ROUTINE, [] {                                                    \
      storage::allocate_group(storage::AllocGroup::GROUP, storage::snap_start());            \
    });                                                                                      \
  }
KALVO_GROUP_ROUTINE(ALLOCCORE, CORE)
KALVO_GROUP_ROUTINE(ALLOCLINES, LINES)
KALVO_GROUP_ROUTINE(ALLOCSUBSYS, SUBSYS)
KALVO_GROUP_ROUTINE(ALLOCCHATTER, CHATTER)
KALVO_GROUP_ROUTINE(ALLOCIDEAL, IDEAL)
KALVO_GROUP_ROUTINE(ALLOCNEWSOL, NEWSOL)
KALVO_GROUP_ROUTINE(ALLOCTFSAT, TFSAT)
KALVO_GROUP_ROUTINE(ALLOCBRANCH, BRANCH)
KALVO_GROUP_ROUTINE(ALLOCCASE, CASE)
KALVO_GROUP_ROUTINE(ALLOCSTORX, STORX)
KALVO_GROUP_ROUTINE(ALLOCWORK, WORK)
KALVO_GROUP_ROUTINE(ALLOCRADIO, RADIO)
KALVO_GROUP_ROUTINE(ALLOCRTC, RTC)
KALVO_GROUP_ROUTINE(ALLOCMNA, MNA)
#undef KALVO_GROUP_ROUTINE

void REALLOCLINES() {
  FREELINES();
  for (int k : {8, 31, 32, 33, 34, 35, 36, 42, 43, 44, 45, 46, 47, 48, 49, 54, 55, 56, 57})
    NDAVAIL(k) = std::max<std::int32_t>(ND(k), 1);
  ALLOCLINES();
}

void ALLOCMETERS(const std::int32_t& N1, const std::int32_t& N2, const std::int32_t& N3,
                 const std::int32_t& N4, const std::int32_t& N5) {
  // Copies first: the arguments may be the counts themselves.
  const std::int32_t n[5] = {N1, N2, N3, N4, N5};
  NVMETERS = n[0];
  ND(nd::VMETERS) = n[0];
  NDAVAIL(nd::VMETERS) = std::max<std::int32_t>(n[0], 1);
  storage::oom_guarded("ALLOCMETERS", "the run-time meter tables", [&] {
    for (const auto& d : storage::array_table()) {
      if (d.group != storage::AllocGroup::METERS) continue;
      if (d.object == &MTRIKIND) {
        NPMETERS = n[1];
        NPMBRANCH = n[2];
        NPMWINDING = n[3];
        NPMOTHER = n[4];
        for (int i = 1; i <= 4; ++i) {
          ND(nd::PMETERS + i - 1) = n[i];
          NDAVAIL(nd::PMETERS + i - 1) = std::max<std::int32_t>(n[i], 1);
        }
      }
      storage::allocate_entry(d);
    }
  });
}

void ALLOCDSX(const std::int32_t& N) {
  const std::int32_t n = N;
  ND(nd::DSX) = n;
  storage::oom_guarded("ALLOCDSX", "DSX", [&] {
    const std::int64_t ext[1] = {std::max<std::int32_t>(n, 0)};
    storage::allocate_extents(storage::desc_of(&DSX), ext);
  });
}

void ALLOCSUBSTVAR(const std::int32_t& N) {
  const std::int32_t n = N;
  storage::oom_guarded("ALLOCSUBSTVAR", "SUBSTVAR", [&] {
    storage::allocate_entry(storage::desc_of(&SUBSTVAR), std::max<std::int32_t>(n, 0));
  });
}

void ALLOCSPARSE() {
  storage::oom_guarded("ALLOCSPARSE", "the factor-pattern arrays", [] {
    storage::allocate_group(storage::AllocGroup::SPARSE, false);
    storage::allocate_group(storage::AllocGroup::SPARSEX, false);
  });
}

}  // namespace kalvo
