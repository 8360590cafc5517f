#pragma once
// Column view of a (node or branch, subsystem) array for the per-step loops:
// the address of subsystem S's column is taken once, so that a loop over the
// branches or nodes of one subsystem does not recompute it for every entry.
// Indices are counted from 1, as in the arrays; checked builds check them.

#include <cstdint>

#include "base/array.hpp"

namespace kalvo {

template <class T>
class Column {
 public:
  Column(Array<T, 2>& a, std::int32_t s) : p_(&a(1, s)) {
#if defined(__GNUC__)
    // One register value for the column start: without this the compiler
    // keeps the array start and the column offset apart and, with the many
    // columns of a branch loop, reloads and adds both at every access.
    asm("" : "+r"(p_));
#endif
#ifdef KALVO_INDEX_CHECKS
    n_ = a.extent(1);
#endif
  }
  T& operator[](std::int32_t i) const noexcept {
#ifdef KALVO_INDEX_CHECKS
    if (i < 1 || i > n_) array_index_fault("index out of range", i, 1, n_, 1);
#endif
    return p_[i - 1];
  }

 private:
  T* p_;
#ifdef KALVO_INDEX_CHECKS
  long long n_ = 0;
#endif
};

template <class T>
inline Column<T> column(Array<T, 2>& a, std::int32_t s) {
  return Column<T>(a, s);
}

}  // namespace kalvo
