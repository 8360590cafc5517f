#pragma once
// Every allocation through operator new in a test program, counted, for the
// tests that show a time-step loop allocating nothing. The replaced
// operators are defined here, not inline: exactly one source file of a test
// program includes this header.

#include <cstddef>
#include <cstdlib>
#include <new>

#include "tests/common/allocation_count.hpp"

namespace kalvo::test::detail {
inline void* counted(std::size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
}  // namespace kalvo::test::detail

void* operator new(std::size_t n) { return kalvo::test::detail::counted(n); }
void* operator new[](std::size_t n) { return kalvo::test::detail::counted(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  ++kalvo::test::g_allocations;
  return std::malloc(n == 0 ? 1 : n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  ++kalvo::test::g_allocations;
  return std::malloc(n == 0 ? 1 : n);
}
// The memory of the replaced operator new comes from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop
