// Chatter detection: successive solutions of a subsystem that jump to the
// other side of the previous value, step after step.

#include <cmath>
#include <cstdlib>
#include <string>

#include "base/format.hpp"
#include "base/units.hpp"
#include "include/branches.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "network/switching.hpp"

namespace kalvo {

namespace {

// New reversal count of an element going from O to V, with level L.
inline std::int32_t next_count(std::int32_t k, double o, double v, double level) {
  const double a = (o + v) / 2.0;
  if (v < a) return (k < 0 || std::fabs(v - a) <= level) ? -1 : -1 - k;
  return (k >= 0 || std::fabs(v - a) <= level) ? 1 : 1 - k;
}

void chatter_line(std::int32_t mode, std::int32_t s, std::int32_t j) {
  std::string line = mode == 1 ? "Voltage chatter:        SS# " : "Current chatter:        SS# ";
  put_i(line, s, 2);
  line += mode == 1 ? " Node# " : "   Br# ";
  put_i(line, j, 4);
  write_line(CONSOLEUNIT, line);
}

}  // namespace

void CHATTER_CHK(const std::int32_t& S, const std::int32_t& MODE) {
  const std::int32_t s = S;
  const std::int32_t mode = MODE;
  if (mode == 3) return;
  const double level = CHATTER_LEVEL(s);
  const bool nodes = mode == 1;
  const bool lines = mode == 1 || mode == 2;
  const std::int32_t count = nodes ? NBUS(s) : NBRANCH(s);
  bool flag = CHATFLAG(s);
  for (std::int32_t j = 1; j <= count; ++j) {
    std::int32_t& k = nodes ? CHATCNTN(j, s) : CHATCNTB(j, s);
    if (flag) {
      k = 0;
      continue;
    }
    const double o = nodes ? VNODE(j, s) : CBR(j, s);
    const double v = nodes ? VNODENEW(j) : CBRNEW(j);
    std::int32_t next = next_count(k, o, v, level);
    if (std::abs(next) >= 6) {
      CHATFLAG(s) = true;
      flag = true;
      next = 0;
      if (lines && (SCREENPLOT || CONNECTED)) {
        Logical& pending = nodes ? CHATMSGN(j, s) : CHATMSGB(j, s);
        if (pending) {
          pending = false;
          chatter_line(mode, s, j);
        }
      }
    }
    k = next;
  }
}

void SET_SSFLAGS(const std::int32_t& SS, const std::int32_t& INTERP, const std::int32_t& REMOVE) {
  INTERPOLATE(SS) = INTERP == 1;
  REMOVE_CHATTER(SS) = REMOVE == 1;
}

}  // namespace kalvo
