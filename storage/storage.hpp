#pragma once
// Storage allocation: sizing of every engine array from the dimension vector,
// allocation in groups, release, and the storage state as a whole. The
// network matrices are in storage/matrices.hpp, the table of the arrays in
// storage/array_table.hpp, the checked storage slices in include/kvostor.hpp.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace kalvo {

// Derives NDAVAIL from ND and allocates every group, in order. STATUS is 0 on
// return when everything was allocated, non-zero when an array could not be
// (the driver then stops at once; the caller reports and ends the run).
// Prints nothing.
void ALLOCSTORAGE(std::int32_t& STATUS);

// The fourteen groups, each allocating its arrays from the current NDAVAIL.
// Called alone (ALLOCLINES after FREELINES on a later run), a group whose
// arrays cannot be allocated prints "Problems in dynamic allocation from data
// file" and ends the run through ABORTRUN under its own name.
void ALLOCCORE();
void ALLOCLINES();
void ALLOCSUBSYS();
void ALLOCCHATTER();
void ALLOCIDEAL();
void ALLOCNEWSOL();
void ALLOCTFSAT();
void ALLOCBRANCH();
void ALLOCCASE();  // DSX only when the run starts from a snapshot, and only if not there yet
void ALLOCSTORX();
void ALLOCWORK();  // SWMON set to false
void ALLOCRADIO();
void ALLOCRTC();
void ALLOCMNA();

// The line group of a later run whose line-constants files vary from run to
// run: FREELINES, NDAVAIL(k) = max(ND(k), 1) again for the per-line entries
// (8, 31 to 36, 42 to 49, 54 to 57), ALLOCLINES.
void REALLOCLINES();

// Run-time meter tables (start-up command 17): records the counts in
// NVMETERS .. NPMOTHER and ND(50), ND(65..68), sets NDAVAIL of those entries
// to max(count, 1) and allocates the eight tables. A second call replaces
// the tables. Memory too short for the tables ends the run.
void ALLOCMETERS(const std::int32_t& N1, const std::int32_t& N2, const std::int32_t& N3,
                 const std::int32_t& N4, const std::int32_t& N5);

// DSX for start-up command 9: ND(18) = N, DSX allocated with max(N, 0)
// values (a previous DSX is replaced). Memory too short ends the run.
void ALLOCDSX(const std::int32_t& N);
// SUBSTVAR for start-up command 30 and the console dialogue: max(N, 0)
// values, all 0 (a previous SUBSTVAR is replaced). Memory too short ends the
// run.
void ALLOCSUBSTVAR(const std::int32_t& N);
// Factor-pattern arrays SPLISTB, SPFIRSTB, SPLASTB, SPLISTA, SPFIRSTA,
// SPLASTA and the vectors XRHS, XSOL, in this order, from MATSPARSITY,
// MATORDER and NDAVAIL(2); for the network set-up. Memory too short ends the
// run.
void ALLOCSPARSE();

// Release: every routine skips the arrays that are not allocated, so each is
// safe at any moment, also before the first allocation and twice.
void FREESTORAGE();  // the fifteen groups below, in this order
void FREECORE();
void FREELINES();
void FREESPARSE();
void FREESUBSYS();
void FREECHATTER();
void FREEIDEAL();
void FREENEWSOL();
void FREETFSAT();
void FREEBRANCH();
void FREECASE();  // with DSX and SUBSTVAR
void FREESTORX();
void FREEWORK();
void FREERADIO();
void FREERTC();
void FREEMNA();  // with XRHS and XSOL
void FREEMETERS();

// Allocates OGB again with max(N, 0) entries (contents not kept). Memory too
// short ends the run.
void REALLOCOGB(const std::int32_t& N);
// OGB, OGBNAME, MOGBS and IOGBS allocated again together with max(N, 0)
// entries each, and NDAVAIL(13) = max(N, 0): values 0, names blank, MOGBS 0,
// IOGBS 1, 2, 3 ... Memory too short ends the run.
void REALLOCOGBS(const std::int32_t& N);

// Out-of-memory report for a named storage block, then the release of
// FREESTORAGE; returns.
void ndalloc(std::string_view NAME);
// Writes " WARNING: CHK_NEXC is not implemented" and returns.
void CHK_NEXC();

namespace storage {

// The sizing rules: NDAVAIL(k) = max(ND(k), 1) for k = 1..49, 51..64,
// 69..73, with NDAVAIL(9) at least 10 and NDAVAIL(13) the next multiple of
// 10 above max(ND(13), 1). Entries 50 and 65..68 (meters) are left alone.
void derive_ndavail();

// ALLOCSTORAGE with the start mode given: snap true for a run that starts
// from a snapshot (then ALLOCCASE allocates DSX).
void allocate_storage(std::int32_t& STATUS, bool snap);

// The start mode of the run as the allocation reads it: true for "SNAP".
bool snap_start();

// Bytes held by all engine arrays and the network matrices.
std::size_t storage_bytes();
// Storage may hold at most this many bytes; a request beyond it counts as an
// allocation that memory cannot satisfy. Default: physical memory plus swap.
std::size_t memory_limit();
// 0 restores the default.
void set_memory_limit(std::size_t bytes);
// Throws std::bad_alloc when BYTES more would exceed the limit.
void reserve_bytes(std::size_t bytes);
// Memory the process can still take now (available memory and free swap),
// never more than memory_limit().
std::size_t memory_available();

// Storage's part of the engine reset: releases everything (arrays, meter
// tables, matrices), clears ND and NDAVAIL, the meter counts, the storage
// pointers (to their full-reset values), the layout flag and matrix orders,
// and the memory limit, as at program start.
void reset_storage_state();

// One line per allocated array (group, name, type, extents, bytes), then the
// matrices and the total.
void write_storage_report(std::FILE* out);

}  // namespace storage
}  // namespace kalvo
