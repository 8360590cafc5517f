#pragma once
// The chatter test over one column of node voltages or branch currents,
// shared by CHATTER_CHK and the node and branch passes of INCALCVI, which
// run it in the same loop as the update of the values it compares.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/logical.hpp"
#include "include/s1.hpp"

// Loops of the step built also for processors with wider vectors, the
// build chosen when the program starts (the same operations, the same
// bits); not under the address sanitizer.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define KALVO_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define KALVO_VECTOR_CLONES
#endif

namespace kalvo::chatter {

// New reversal count of an element going from O to V, with level L.
// Falling (v below the midpoint a): -1 when the count was already falling
// or the move is small, else -1 - k; rising likewise with +1 and 1 - k.
inline std::int32_t next_count(std::int32_t k, double o, double v, double level) {
  const double a = (o + v) / 2.0;
  const bool falls = v < a;
  const std::int32_t dir = falls ? -1 : 1;
  // Both tests are evaluated (no short circuit): the scans run without
  // branches that depend on the values.
  const bool restart = ((k < 0) == falls) | (std::fabs(v - a) <= level);
  return restart ? dir : dir - k;
}

// The new count of one element in COUNT (from O to V, level L); OVER
// marked when it reached 6 either way.
inline void count_one(std::int32_t& count, double o, double v, double level, std::int32_t& over) {
  const std::int32_t next = next_count(count, o, v, level);
  count = next;
  over |= static_cast<std::int32_t>(next >= 6) | static_cast<std::int32_t>(next <= -6);
}

// The console line of element J of subsystem S after its count reached 6:
// mode 1 a node, mode 2 a branch, written once per element and run (PENDING)
// when the screen plot is on or the front end is connected; other modes
// write nothing.
void report(std::int32_t mode, std::int32_t s, std::int32_t j, Logical& pending);

// The new reversal counts of elements 0 .. N - 1 (OLD, NEW, COUNT as in
// scan below); true when one reached 6 either way. One pass without
// branches; on processors with wider vectors builds of its own for them
// (the same operations, the same bits).
bool count_reversals(std::int32_t n, const double* __restrict old, const double* __restrict neu,
                     std::int32_t* __restrict count, double level);

// After new counts of elements 1 .. N of subsystem S (COUNT, PENDING
// pointing at element 1) of which one reached 6: the first such element
// sets the chatter flag and is reported; its count and those of the
// elements after it are cleared.
inline void first_reached(std::int32_t s, std::int32_t mode, std::int32_t n, std::int32_t* count, Logical* pending) {
  std::int32_t j = 0;
  while (count[j] < 6 && count[j] > -6) ++j;
  CHATFLAG(s) = true;
  std::fill(count + j, count + n, 0);
  report(mode, s, j + 1, pending[j]);
}

// The test of elements 1 .. N of subsystem S: OLD and NEW their previous and
// new values, COUNT their reversal counts, PENDING their message flags, all
// pointing at element 1. The first element whose count reaches 6 sets the
// chatter flag and is reported; its count and those of the elements after it
// are cleared (with the flag already set, every count is). Then TAKE(j) runs
// for every element in element order: the caller's update of element j,
// which may overwrite its old value (OLD[j - 1]) and nothing else that the
// test reads.
//
// The counts of all elements are formed in one pass without branches, and
// only a pass that reached 6 somewhere looks for its first element: the
// elements after it are cleared anyway, so their counts may be formed too.
template <class Take>
void scan(std::int32_t s, std::int32_t mode, std::int32_t n, const double* old, const double* neu,
          std::int32_t* count, Logical* pending, Take&& take) {
  if (!CHATFLAG(s)) {
    if (count_reversals(n, old, neu, count, CHATTER_LEVEL(s))) first_reached(s, mode, n, count, pending);
  } else if (n > 0) {
    std::fill(count, count + n, 0);
  }
  for (std::int32_t j = 1; j <= n; ++j) take(j);
}

// No update besides the test.
struct NoTake {
  void operator()(std::int32_t) const noexcept {}
};

}  // namespace kalvo::chatter
