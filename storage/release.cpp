// Release of the engine arrays, the output-channel buffer re-sized at a
// snapshot start, and storage's part of the engine reset.
#include <cstdio>
#include <initializer_list>
#include <string>

#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s1.hpp"
#include "include/s4.hpp"
#include "storage/matrices.hpp"
#include "storage/storage.hpp"
#include "storage/storage_internal.hpp"

namespace kalvo {
namespace storage {

void release_group(ReleaseGroup g) noexcept {
  // Walks the whole table and releases only allocated entries of group g, so it can run at any
  // time and twice.
  for (const auto& d : array_table())
    if (d.release_group() == g && d.allocated()) d.release();
}

namespace {

const char* kind_name(const ArrayDesc& d) {
  switch (d.ops->kind) {
    case ElemKind::REAL64: return "real";
    case ElemKind::INT32: return "integer";
    case ElemKind::LOGICAL32: return "logical";
    case ElemKind::COMPLEX: return "complex";
    case ElemKind::TEXT: return "text";
    case ElemKind::MANAROW: return "ManaRow";
    case ElemKind::MNAELEMENT: return "MnaElement";
  }
  // Reached only for a kind value outside the listed enumerators.
  return "?";
}

}  // namespace

void reset_storage_state() {
  // After the groups, meters and matrices are freed, the table walk releases any array still
  // allocated, whatever its group. FREEMATRICES's status is not examined.
  FREESTORAGE();
  FREEMETERS();
  std::int32_t status = 0;
  FREEMATRICES(status);
  for (const auto& d : array_table())
    if (d.allocated()) d.release();
  ND.fill(0);
  NDAVAIL.fill(0);
  NVMETERS = NPMETERS = NPMBRANCH = NPMWINDING = NPMOTHER = 0;
  NEXC = 0;
  // The storage pointers go back to 1 and the NSTO counts to 0, the values they take at program
  // start.
  NSTORL = NSTORI = NSTORF = NSTORC = NSTORIREC = 1;
  NRTCL = NRTCI = NRTCF = NRTCC = 1;
  NSTXFRL = NSTXFRI = NSTXFRF = NSTXFRC = 1;
  NSTOL = NSTOI = NSTOF = NSTOC = 0;
  NVAR = NCX = NOGB = NNODE = NSUBS = NTXFR = 0;
  NMODCALL = 1;
  USE_SUBSYSDIM = LFALSE;
  MATORDER = 0;
  MATSPARSITY = 0;
  set_memory_limit(0);
}

void write_storage_report(std::FILE* out) {
  std::size_t total = 0;
  std::size_t count = 0;
  for (const auto& d : array_table()) {
    if (!d.allocated()) continue;
    std::string ext;
    for (int r = 1; r <= d.rank; ++r) {
      if (r > 1) ext += ", ";
      ext += std::to_string(d.extent(r));
    }
    // The group name is printed with a precision because alloc_group_name gives a string_view that
    // need not end in a NUL. Extents appear as "3, 4".
    std::fprintf(out, " %-12.*s %-14s %-10s (%s) %zu bytes\n",
                 static_cast<int>(alloc_group_name(d.group).size()), alloc_group_name(d.group).data(),
                 std::string(d.name).c_str(), kind_name(d), ext.c_str(), d.bytes());
    total += d.bytes();
    ++count;
  }
  const std::size_t mat = matrix_bytes();
  // The network matrices are reported apart from the table, and their bytes are added only to the
  // final total.
  std::fprintf(out, " %zu arrays: %zu bytes; network matrices (%s layout): %zu bytes; total %zu bytes\n",
               count, total, per_subsystem_layout() ? "per-subsystem" : "shared", mat, total + mat);
}

}  // namespace storage

// Each generated routine releases the ReleaseGroup enumerator of its own name, so every name
// listed must exist as an enumerator.
#define KALVO_RELEASE_ROUTINE(NAME) \
  void NAME() { storage::release_group(storage::ReleaseGroup::NAME); }
KALVO_RELEASE_ROUTINE(FREECORE)
KALVO_RELEASE_ROUTINE(FREELINES)
KALVO_RELEASE_ROUTINE(FREESPARSE)
KALVO_RELEASE_ROUTINE(FREESUBSYS)
KALVO_RELEASE_ROUTINE(FREECHATTER)
KALVO_RELEASE_ROUTINE(FREEIDEAL)
KALVO_RELEASE_ROUTINE(FREENEWSOL)
KALVO_RELEASE_ROUTINE(FREETFSAT)
KALVO_RELEASE_ROUTINE(FREEBRANCH)
KALVO_RELEASE_ROUTINE(FREECASE)
KALVO_RELEASE_ROUTINE(FREESTORX)
KALVO_RELEASE_ROUTINE(FREEWORK)
KALVO_RELEASE_ROUTINE(FREERADIO)
KALVO_RELEASE_ROUTINE(FREERTC)
KALVO_RELEASE_ROUTINE(FREEMNA)
KALVO_RELEASE_ROUTINE(FREEMETERS)
#undef KALVO_RELEASE_ROUTINE

void FREESTORAGE() {
  // Releases groups 0 to STORAGE_RELEASE_GROUPS - 1 in enumerator order, casting each index back
  // to ReleaseGroup.
  for (int g = 0; g < storage::STORAGE_RELEASE_GROUPS; ++g)
    storage::release_group(static_cast<storage::ReleaseGroup>(g));
}

void REALLOCOGB(const std::int32_t& N) {
  const std::int32_t n = N;
  // OGB is released before the new allocation, so its old contents are gone even when the
  // allocation then fails and the run stops.
  OGB.release();
  try {
    const std::int64_t ext[1] = {n < 0 ? 0 : n};
    storage::allocate_extents(storage::desc_of(&OGB), ext);
  } catch (const std::bad_alloc&) {
    storage::out_of_memory("REALLOCOGB", "OGB");
  }
}

void REALLOCOGBS(const std::int32_t& N) {
  const std::int32_t n = N < 0 ? 0 : N;
  const std::int64_t ext[1] = {n};
  try {
    // Each of the four arrays is released and allocated again with n entries, in this order. A
    // shortage in any of them stops the run through out_of_memory.
    for (const void* a : {static_cast<const void*>(&OGB), static_cast<const void*>(&OGBNAME),
                          static_cast<const void*>(&MOGBS), static_cast<const void*>(&IOGBS)}) {
      const storage::ArrayDesc& d = storage::desc_of(a);
      d.release();
      storage::allocate_extents(d, ext);
    }
  } catch (const std::bad_alloc&) {
    storage::out_of_memory("REALLOCOGBS", "OGB");
  }
  // NDAVAIL(13) is set only once all four arrays exist. Then OGB is zeroed, names blanked, MOGBS
  // set to 0 and IOGBS(i) = i.
  NDAVAIL(nd::OGBS) = n;
  OGB.fill(0.0);
  for (std::int32_t i = 1; i <= n; ++i) {
    OGBNAME(i).clear();
    MOGBS(i) = 0;
    IOGBS(i) = i;
  }
}

// Writes the report, a line of 45 asterisks and releases every group of FREESTORAGE, then returns
// to the caller without stopping the run.
void ndalloc(std::string_view NAME) {
  std::string line = "ERROR(ndalloc): Ran out of memory while ";
  line += "allocating common block /";
  line.append(NAME);
  line += "/";
  storage::console_line(line);
  storage::console_line("Quit some applications or increase swap space");
  storage::console_line(std::string(45, '*'));
  FREESTORAGE();
}

void CHK_NEXC() { storage::console_line("WARNING: CHK_NEXC is not implemented"); }

}  // namespace kalvo
