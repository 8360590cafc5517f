#include "base/array.hpp"

#include <cstdio>
#include <cstdlib>

namespace kalvo {

void array_index_fault(const char* what, long long index, long long lo, long long hi, int dim) {
  std::fprintf(stderr, "Array %s: index %lld in dimension %d, bounds %lld:%lld\n", what, index,
               dim, lo, hi);
  std::fflush(stderr);
  std::abort();
}

}  // namespace kalvo
