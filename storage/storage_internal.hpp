#pragma once
// Helpers shared by the storage sources: allocation of one table entry within
// the memory limit, and the reports of allocations that memory cannot
// satisfy.

#include <cstdint>
#include <initializer_list>
#include <new>
#include <string_view>

#include "storage/array_table.hpp"

namespace kalvo::storage {

// The table entry of an engine array variable.
const ArrayDesc& desc_of(const void* object);

// Allocates the entry with the given extents (one per dimension), within the
// memory limit; throws std::bad_alloc when memory cannot satisfy it.
void allocate_extents(const ArrayDesc& d, const std::int64_t* extents);
// The same with the entry's own extent expressions; GIVEN takes `given`.
void allocate_entry(const ArrayDesc& d, std::int64_t given = 0);
// Every entry of group g in table order (DSX only when snap and not yet
// allocated; SWMON set to false).
void allocate_group(AllocGroup g, bool snap);
void release_group(ReleaseGroup g) noexcept;

// Product of element counts and element size in bytes; throws
// std::bad_alloc when it does not fit.
std::size_t checked_bytes(std::initializer_list<std::int64_t> extents, std::size_t elem_size);

// One free-format console line: a leading blank and the text.
void console_line(std::string_view text);

// Out-of-memory report of a routine that has no status to return:
// " ERROR(<routine>): Ran out of memory while allocating <what>", then the
// fatal stop under the routine's name.
[[noreturn]] void out_of_memory(std::string_view routine, std::string_view what);

}  // namespace kalvo::storage
