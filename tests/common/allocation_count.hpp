#pragma once
// The count of allocations through operator new in a test program: kept by
// the operators of counting_new.hpp, which exactly one source file of the
// program includes; other files read it through this header.

namespace kalvo::test {
// Allocations made through operator new by this whole test program.
inline long g_allocations = 0;
}  // namespace kalvo::test
