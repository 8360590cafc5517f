#pragma once
// The one table of the engine arrays: every array of the include/ headers
// with its allocation group, its position in the group, its element type and
// its extents as expressions of the allocated sizes. Allocation, release, the
// storage report and the snapshot files walk this table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "include/nd.hpp"
#include "include/s1.hpp"

namespace kalvo::storage {

// Allocation groups, in the order in which ALLOCSTORAGE runs the first
// fourteen. The others are allocated at other moments: METERS by
// ALLOCMETERS, SPARSE and SPARSEX by ALLOCSPARSE (network set-up), STARTUP
// by the start-up settings, SSDIM by ALLOCSSDIM.
enum class AllocGroup : std::uint8_t {
  CORE, LINES, SUBSYS, CHATTER, IDEAL, NEWSOL, TFSAT, BRANCH, CASE, STORX, WORK, RADIO, RTC, MNA,
  METERS, SPARSE, SPARSEX, STARTUP, SSDIM,
};
inline constexpr int ALLOC_GROUP_COUNT = 19;

// Release groups, in the order in which FREESTORAGE runs the first fifteen.
enum class ReleaseGroup : std::uint8_t {
  FREECORE, FREELINES, FREESPARSE, FREESUBSYS, FREECHATTER, FREEIDEAL, FREENEWSOL, FREETFSAT,
  FREEBRANCH, FREECASE, FREESTORX, FREEWORK, FREERADIO, FREERTC, FREEMNA,
  FREEMETERS, FREEMATRICES,
};
inline constexpr int STORAGE_RELEASE_GROUPS = 15;  // those run by FREESTORAGE

constexpr ReleaseGroup release_group_of(AllocGroup g) {
  switch (g) {
    case AllocGroup::CORE: return ReleaseGroup::FREECORE;
    case AllocGroup::LINES: return ReleaseGroup::FREELINES;
    case AllocGroup::SUBSYS: return ReleaseGroup::FREESUBSYS;
    case AllocGroup::CHATTER: return ReleaseGroup::FREECHATTER;
    case AllocGroup::IDEAL: return ReleaseGroup::FREEIDEAL;
    case AllocGroup::NEWSOL: return ReleaseGroup::FREENEWSOL;
    case AllocGroup::TFSAT: return ReleaseGroup::FREETFSAT;
    case AllocGroup::BRANCH: return ReleaseGroup::FREEBRANCH;
    case AllocGroup::CASE: return ReleaseGroup::FREECASE;
    case AllocGroup::STORX: return ReleaseGroup::FREESTORX;
    case AllocGroup::WORK: return ReleaseGroup::FREEWORK;
    case AllocGroup::RADIO: return ReleaseGroup::FREERADIO;
    case AllocGroup::RTC: return ReleaseGroup::FREERTC;
    case AllocGroup::MNA: return ReleaseGroup::FREEMNA;
    case AllocGroup::METERS: return ReleaseGroup::FREEMETERS;
    case AllocGroup::SPARSE: return ReleaseGroup::FREESPARSE;
    case AllocGroup::SPARSEX: return ReleaseGroup::FREEMNA;
    case AllocGroup::STARTUP: return ReleaseGroup::FREECASE;
    case AllocGroup::SSDIM: return ReleaseGroup::FREEMATRICES;
  }
  return ReleaseGroup::FREECORE;
}

std::string_view alloc_group_name(AllocGroup g);     // "ALLOCCORE", ...
std::string_view release_group_name(ReleaseGroup g);  // "FREECORE", ...

enum class ElemKind : std::uint8_t { REAL64, INT32, LOGICAL32, COMPLEX, TEXT, MANAROW, MNAELEMENT };

// Operations on one kalvo::Array<T, Rank> seen through a void pointer.
struct ArrayOps {
  ElemKind kind;
  std::uint32_t elem_size;
  std::uint32_t text_length;  // characters of a TEXT element, else 0
  void (*allocate)(void* a, const std::int64_t* extents);
  void (*release)(void* a) noexcept;
  bool (*allocated)(const void* a) noexcept;
  std::size_t (*size)(const void* a) noexcept;
  std::int64_t (*extent)(const void* a, int d) noexcept;
  void* (*data)(void* a) noexcept;
};

template <class T>
struct ElemTraits;
template <>
struct ElemTraits<double> {
  static constexpr ElemKind kind = ElemKind::REAL64;
  static constexpr std::uint32_t text_length = 0;
};
template <>
struct ElemTraits<std::int32_t> {
  static constexpr ElemKind kind = ElemKind::INT32;
  static constexpr std::uint32_t text_length = 0;
};
template <>
struct ElemTraits<Logical> {
  static constexpr ElemKind kind = ElemKind::LOGICAL32;
  static constexpr std::uint32_t text_length = 0;
};
template <>
struct ElemTraits<Complex> {
  static constexpr ElemKind kind = ElemKind::COMPLEX;
  static constexpr std::uint32_t text_length = 0;
};
template <std::size_t N>
struct ElemTraits<FixedText<N>> {
  static constexpr ElemKind kind = ElemKind::TEXT;
  static constexpr std::uint32_t text_length = N;
};

template <>
struct ElemTraits<ManaRow> {
  static constexpr ElemKind kind = ElemKind::MANAROW;
  static constexpr std::uint32_t text_length = 0;
};
template <>
struct ElemTraits<MnaElement> {
  static constexpr ElemKind kind = ElemKind::MNAELEMENT;
  static constexpr std::uint32_t text_length = 0;
};

template <class T, int R>
struct ArrayOpsOf {
  using A = Array<T, R>;
  static void allocate(void* a, const std::int64_t* e) {
    std::array<long long, R> lo;
    std::array<long long, R> hi;
    for (int d = 0; d < R; ++d) {
      lo[d] = 1;
      hi[d] = e[d];
    }
    static_cast<A*>(a)->allocate_bounds(lo, hi);
  }
  static void release(void* a) noexcept { static_cast<A*>(a)->release(); }
  static bool allocated(const void* a) noexcept { return static_cast<const A*>(a)->allocated(); }
  static std::size_t size(const void* a) noexcept { return static_cast<const A*>(a)->size(); }
  static std::int64_t extent(const void* a, int d) noexcept {
    return static_cast<const A*>(a)->extent(d);
  }
  static void* data(void* a) noexcept { return static_cast<A*>(a)->data(); }
};

template <class T, int R>
inline constexpr ArrayOps array_ops_of = {
    ElemTraits<T>::kind,        static_cast<std::uint32_t>(sizeof(T)),
    ElemTraits<T>::text_length, &ArrayOpsOf<T, R>::allocate,
    &ArrayOpsOf<T, R>::release, &ArrayOpsOf<T, R>::allocated,
    &ArrayOpsOf<T, R>::size,    &ArrayOpsOf<T, R>::extent,
    &ArrayOpsOf<T, R>::data,
};

inline constexpr int MAX_TABLE_RANK = 4;

// One engine array.
struct ArrayDesc {
  std::string_view name;
  AllocGroup group;
  std::int16_t seq;  // position in its group's order of allocation
  std::int8_t rank;
  std::array<Ext, MAX_TABLE_RANK> ext;
  void* object;  // the kalvo::Array<T, rank> variable
  const ArrayOps* ops;

  ReleaseGroup release_group() const { return release_group_of(group); }
  bool allocated() const { return ops->allocated(object); }
  std::size_t size() const { return ops->size(object); }  // elements
  std::size_t bytes() const { return ops->size(object) * ops->elem_size; }
  std::int64_t extent(int d) const { return ops->extent(object, d); }  // d from 1
  void* data() const { return ops->data(object); }
  void release() const { ops->release(object); }
  // The variable as its real type, or nullptr when T or Rank do not match.
  template <class T, int R>
  Array<T, R>* as() const {
    return ops == &array_ops_of<T, R> ? static_cast<Array<T, R>*>(object) : nullptr;
  }
};

// Every engine array, ordered by allocation group and then by position in
// the group: the order in which the groups allocate.
std::span<const ArrayDesc> array_table();
// The entry of an array by its name, nullptr when there is none.
const ArrayDesc* find_array(std::string_view name);

// Value of an extent expression with the current allocated sizes (0 for a
// negative value; GIVEN evaluates to given).
std::int64_t extent_value(const Ext& e, std::int64_t given = 0);

}  // namespace kalvo::storage
