/*
 * Builds, at compile time, one table of descriptors for the engine arrays listed by the include/
 * headers. Each header's array list expands through KALVO_TABLE_ENTRY into an ArrayDesc holding
 * the name, group, position, rank, extents, the variable's address and the operations for its
 * type. The raw list is sorted by group and position and then checked by a static_assert, so a bad
 * list stops the build. At run time the sorted TABLE is only read: as a span, by a linear search
 * on the name, and through extent expressions evaluated against the current allocated sizes.
 */
#include "storage/array_table.hpp"

#include <algorithm>

#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/radiolinks.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "include/s4.hpp"

namespace kalvo::storage {

namespace {

// The rank is counted from the extent arguments themselves, so the descriptor's rank and the ops
// picked for Array<TYPE, rank> always agree with the number of extents listed.
#define KALVO_TABLE_ENTRY(NAME, TYPE, GROUP, SEQ, ...)                                     \
  ArrayDesc{#NAME,         AllocGroup::GROUP, SEQ, static_cast<std::int8_t>(dim::rank(__VA_ARGS__)), \
            {__VA_ARGS__}, &NAME,             &array_ops_of<TYPE, dim::rank(__VA_ARGS__)>},

constexpr auto UNSORTED = std::array{
    KALVO_S1_ARRAYS(KALVO_TABLE_ENTRY)        //
    KALVO_S2_ARRAYS(KALVO_TABLE_ENTRY)        //
    KALVO_S4_ARRAYS(KALVO_TABLE_ENTRY)        //
    KALVO_KVOSTOR_ARRAYS(KALVO_TABLE_ENTRY)   //
    KALVO_BRANCHES_ARRAYS(KALVO_TABLE_ENTRY)  //
    KALVO_RADIOLINKS_ARRAYS(KALVO_TABLE_ENTRY)
};
#undef KALVO_TABLE_ENTRY

// Orders by group enum value, then by seq; two entries equal in both compare neither way.
constexpr bool before(const ArrayDesc& a, const ArrayDesc& b) {
  if (a.group != b.group) return a.group < b.group;
  return a.seq < b.seq;
}

template <std::size_t N>
consteval std::array<ArrayDesc, N> sort_table(std::array<ArrayDesc, N> t) {
  // Insertion sort, usable inside consteval, and it keeps the header order among ties: seqs 2, 1
  // in one group come out 1, 2.
  for (std::size_t i = 1; i < N; ++i) {
    ArrayDesc x = t[i];
    std::size_t j = i;
    while (j > 0 && before(x, t[j - 1])) {
      t[j] = t[j - 1];
      --j;
    }
    t[j] = x;
  }
  return t;
}

constexpr auto TABLE = sort_table(UNSORTED);

// Every group's positions run 1, 2, 3 ... without gap or repeat, and every
// name is listed once.
consteval bool table_is_consistent() {
  int expect = 1;
  for (std::size_t i = 0; i < TABLE.size(); ++i) {
    // The table is sorted, so each group must open at position 1 and rise by exactly one.
    if (i > 0 && TABLE[i].group != TABLE[i - 1].group) expect = 1;
    if (TABLE[i].seq != expect) return false;
    ++expect;
    if (TABLE[i].rank < 1 || TABLE[i].rank > MAX_TABLE_RANK) return false;
    for (std::size_t j = 0; j < i; ++j)
      if (TABLE[i].name == TABLE[j].name) return false;
  }
  return true;
}
static_assert(table_is_consistent(), "array table: positions or names out of order");

constexpr std::string_view ALLOC_NAMES[ALLOC_GROUP_COUNT] = {
    "ALLOCCORE",  "ALLOCLINES", "ALLOCSUBSYS", "ALLOCCHATTER", "ALLOCIDEAL",
    "ALLOCNEWSOL", "ALLOCTFSAT", "ALLOCBRANCH", "ALLOCCASE",    "ALLOCSTORX",
    "ALLOCWORK",  "ALLOCRADIO", "ALLOCRTC",    "ALLOCMNA",     "ALLOCMETERS",
    "ALLOCSPARSE", "ALLOCSPARSE", "ALLOCSUBSTVAR", "ALLOCSSDIM",
};
constexpr std::string_view RELEASE_NAMES[] = {
    "FREECORE",  "FREELINES",  "FREESPARSE", "FREESUBSYS", "FREECHATTER", "FREEIDEAL",
    "FREENEWSOL", "FREETFSAT", "FREEBRANCH", "FREECASE",   "FREESTORX",   "FREEWORK",
    "FREERADIO", "FREERTC",    "FREEMNA",    "FREEMETERS", "FREEMATRICES",
};

}  // namespace

std::string_view alloc_group_name(AllocGroup g) { return ALLOC_NAMES[static_cast<int>(g)]; }
std::string_view release_group_name(ReleaseGroup g) { return RELEASE_NAMES[static_cast<int>(g)]; }

std::span<const ArrayDesc> array_table() { return {TABLE.data(), TABLE.size()}; }

const ArrayDesc* find_array(std::string_view name) {
  // Names are unique by the static check, so the first match is the only one.
  for (const auto& d : TABLE)
    if (d.name == name) return &d;
  return nullptr;
}

std::int64_t extent_value(const Ext& e, std::int64_t given) {
  auto avail = [](std::int32_t k) -> std::int64_t { return NDAVAIL(k); };
  std::int64_t v = 0;
  switch (e.kind) {
    case Ext::NONE: v = 0; break;
    case Ext::FIXED: v = e.a; break;
    case Ext::ENTRY: v = avail(e.a); break;
    case Ext::TWICE: v = 2 * avail(e.a); break;
    case Ext::MAX2: v = std::max(avail(e.a), avail(e.b)); break;
    case Ext::SUM2: v = avail(e.a) + avail(e.b); break;
    case Ext::MATORDER: v = MATORDER; break;
    case Ext::MATSPARSITY: v = MATSPARSITY; break;
    case Ext::GIVEN: v = given; break;
  }
  // For example, TWICE of an entry with 5 available gives 10, and a FIXED extent of -1 comes back
  // as 0.
  return std::max<std::int64_t>(v, 0);
}

}  // namespace kalvo::storage
