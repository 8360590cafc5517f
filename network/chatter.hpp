#pragma once
// The chatter test over one column of node voltages or branch currents,
// shared by CHATTER_CHK and the node and branch passes of INCALCVI, which
// run it in the same loop as the update of the values it compares.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/logical.hpp"
#include "include/s1.hpp"

namespace kalvo::chatter {

// New reversal count of an element going from O to V, with level L.
// Falling (v below the midpoint a): -1 when the count was already falling
// or the move is small, else -1 - k; rising likewise with +1 and 1 - k.
inline std::int32_t next_count(std::int32_t k, double o, double v, double level) {
  const double a = (o + v) / 2.0;
  const bool falls = v < a;
  const std::int32_t dir = falls ? -1 : 1;
  const bool restart = (k < 0) == falls || std::fabs(v - a) <= level;
  return restart ? dir : dir - k;
}

// The console line of element J of subsystem S after its count reached 6:
// mode 1 a node, mode 2 a branch, written once per element and run (PENDING)
// when the screen plot is on or the front end is connected; other modes
// write nothing.
void report(std::int32_t mode, std::int32_t s, std::int32_t j, Logical& pending);

// The test of elements 1 .. N of subsystem S: OLD and NEW their previous and
// new values, COUNT their reversal counts, PENDING their message flags, all
// pointing at element 1. After the test of element j, TAKE(j) runs, in
// element order: the caller's update of the element, which may overwrite
// its old value. With the chatter flag set (before the call or by an
// element) the counts of the remaining elements are cleared.
template <class Take>
void scan(std::int32_t s, std::int32_t mode, std::int32_t n, const double* old, const double* neu,
          std::int32_t* count, Logical* pending, Take&& take) {
  std::int32_t j = 0;  // elements done
  if (!CHATFLAG(s)) {
    const double level = CHATTER_LEVEL(s);
    while (j < n) {
      const std::int32_t next = next_count(count[j], old[j], neu[j], level);
      ++j;
      if (next >= 6 || next <= -6) {
        CHATFLAG(s) = true;
        count[j - 1] = 0;
        report(mode, s, j, pending[j - 1]);
        take(j);
        break;
      }
      count[j - 1] = next;
      take(j);
    }
  }
  if (j < n) std::fill(count + j, count + n, 0);
  while (j < n) take(++j);
}

// No update besides the test.
struct NoTake {
  void operator()(std::int32_t) const noexcept {}
};

}  // namespace kalvo::chatter
