// Chatter detection: successive solutions of a subsystem that jump to the
// other side of the previous value, step after step.

#include <string>

#include "base/format.hpp"
#include "base/units.hpp"
#include "include/branches.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "network/chatter.hpp"
#include "network/switching.hpp"
#include "run/arg_checks.hpp"

namespace kalvo {

namespace chatter {

// All counts are formed before OVER is read, so the loop has no early exit. OVER only records
// whether any new count left the range -5 .. 5.
KALVO_VECTOR_CLONES
bool count_reversals(std::int32_t n, const double* __restrict old, const double* __restrict neu,
                     std::int32_t* __restrict count, double level) {
  std::int32_t over = 0;
  // Example with level 0.1: count 2, old 1, new 0. The midpoint is 0.5, so the value falls; the
  // count was not already falling and the move of 0.5 exceeds the level, so the new count is -1 -
  // 2 = -3.
  for (std::int32_t j = 0; j < n; ++j) count_one(count[j], old[j], neu[j], level, over);
  return over != 0;
}

// PENDING is cleared before the line is written, so later calls for the same element write
// nothing.
void report(std::int32_t mode, std::int32_t s, std::int32_t j, Logical& pending) {
  if ((mode != 1 && mode != 2) || !(SCREENPLOT || CONNECTED) || !pending) return;
  pending = false;
  std::string line = mode == 1 ? "Voltage chatter:        SS# " : "Current chatter:        SS# ";
  put_i(line, s, 2);
  // Both labels are seven characters, so node and branch numbers line up in the same column.
  line += mode == 1 ? " Node# " : "   Br# ";
  put_i(line, j, 4);
  write_line(CONSOLEUNIT, line);
}

}  // namespace chatter

// Mode 3 does nothing. Mode 1 tests node voltages against VNODENEW, and any other mode tests
// branch currents against CBRNEW. NoTake means no stored value is updated here.
void CHATTER_CHK(const std::int32_t& S, const std::int32_t& MODE) {
  const std::int32_t s = S;
  const std::int32_t mode = MODE;
  if (mode == 3) return;
  if (mode == 1) {
    chatter::scan(s, mode, NBUS(s), &VNODE(1, s), VNODENEW.data(), &CHATCNTN(1, s), &CHATMSGN(1, s),
                  chatter::NoTake{});
  } else {
    chatter::scan(s, mode, NBRANCH(s), &CBR(1, s), CBRNEW.data(), &CHATCNTB(1, s), &CHATMSGB(1, s),
                  chatter::NoTake{});
  }
}

// Only the value 1 turns a flag on; any other value turns it off. The subsystem number is checked
// first.
void SET_SSFLAGS(const std::int32_t& SS, const std::int32_t& INTERP, const std::int32_t& REMOVE) {
  check_subsystem("SET_SSFLAGS", SS);
  INTERPOLATE(SS) = INTERP == 1;
  REMOVE_CHATTER(SS) = REMOVE == 1;
}

}  // namespace kalvo
