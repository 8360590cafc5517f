#pragma once
// Allocations while a step or a solve runs in the network tests: those
// through operator new (counted by tests/common/counting_new.hpp, which
// driver_test.cpp includes for the whole program) and the sparse library's
// own, counted through its configuration while a CountAllocations lives.

#include <SuiteSparse_config.h>

#include <cstddef>
#include <cstdlib>

#include "tests/common/allocation_count.hpp"

namespace kalvo::nettest {

inline long g_sparse_allocations = 0;

inline void* counted_malloc(std::size_t n) {
  ++g_sparse_allocations;
  return std::malloc(n);
}
inline void* counted_calloc(std::size_t n, std::size_t k) {
  ++g_sparse_allocations;
  return std::calloc(n, k);
}
inline void* counted_realloc(void* p, std::size_t n) {
  ++g_sparse_allocations;
  return std::realloc(p, n);
}

class CountAllocations {
 public:
  CountAllocations() {
    SuiteSparse_config.malloc_func = counted_malloc;
    SuiteSparse_config.calloc_func = counted_calloc;
    SuiteSparse_config.realloc_func = counted_realloc;
  }
  ~CountAllocations() {
    SuiteSparse_config.malloc_func = m_;
    SuiteSparse_config.calloc_func = c_;
    SuiteSparse_config.realloc_func = r_;
  }
  CountAllocations(const CountAllocations&) = delete;
  CountAllocations& operator=(const CountAllocations&) = delete;
  // Allocations since construction.
  long count() const { return (test::g_allocations - new_at_start_) + (g_sparse_allocations - sparse_at_start_); }

 private:
  decltype(SuiteSparse_config.malloc_func) m_ = SuiteSparse_config.malloc_func;
  decltype(SuiteSparse_config.calloc_func) c_ = SuiteSparse_config.calloc_func;
  decltype(SuiteSparse_config.realloc_func) r_ = SuiteSparse_config.realloc_func;
  long new_at_start_ = test::g_allocations;
  long sparse_at_start_ = g_sparse_allocations;
};

}  // namespace kalvo::nettest
