/*
 * Supports the array template: reports a bad index on stderr and aborts, and hands out
 * calloc-zeroed blocks while keeping a running total of bytes asked for.
 */
#include "base/array.hpp"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace kalvo {

void array_index_fault(const char* what, long long index, long long lo, long long hi, int dim) {
  std::fprintf(stderr, "Array %s: index %lld in dimension %d, bounds %lld:%lld\n", what, index,
               dim, lo, hi);
  std::fflush(stderr);
  std::abort();
}

namespace {
std::size_t g_zeroed_bytes = 0;
}  // namespace

void* zeroed_block(std::size_t n, std::size_t size) {
  void* p = std::calloc(n, size);
  if (p == nullptr) throw std::bad_alloc();
  // Nothing here lowers the total when a block is freed, so it counts requests, not bytes held.
  g_zeroed_bytes += n * size;
  return p;
}

std::size_t zeroed_bytes_requested() noexcept { return g_zeroed_bytes; }

}  // namespace kalvo
