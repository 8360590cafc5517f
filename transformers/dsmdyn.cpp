// The transformer step of one electrical subsystem: the node history
// currents restart, and every transformer of the subsystem adds the history
// current of each winding (and a saturating core's compensation current) at
// the winding's two nodes.
#include <cstdlib>

#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s4.hpp"
#include "input/input_internal.hpp"
#include "network/neighbours.hpp"
#include "run/fatal_stop.hpp"
#include "transformers/transformers.hpp"

namespace kalvo {

void DSMDYN(const std::int32_t& S) {
  const std::int32_t s = S;
  for (std::int32_t n = 1; n <= NBUS(s); ++n) {
    CHISTOLD(n, s) = CHIST(n, s);
    CHIST(n, s) = 0.0;
  }
  if (NTRAFO(s) == 0) return;

  std::int32_t count = 0;
  for (std::int32_t itf = 1; itf <= NTRAFOS; ++itf) {
    if (std::abs(TFSUBSYS(itf)) != s) continue;
    if (++count > NTRAFO(s)) {
      input::say("ERROR during solution of transformers!");
      input::say("Transformer Subsystem Numbers are mis-aligned!");
      ABORTRUN("DSMDYN", 0);
    }
    const std::int32_t nw = TFNWDG(itf);
    for (std::int32_t w = 1; w <= nw; ++w) {
      const std::int32_t f = TFNODEF(w, itf);
      const std::int32_t t = TFNODET(w, itf);
      TFWVEC1(w) = TFCURLIN(w, itf);
      if (f != 0 && t != 0) {
        TFWVEC2(w) = VNODE(f, s) - VNODE(t, s);
      } else if (t == 0) {
        TFWVEC2(w) = VNODE(f, s);
      } else {
        TFWVEC2(w) = -VNODE(t, s);
      }
    }
    if (TFSAT(itf) == 1) TFSAT_STEP(s, itf);
    for (std::int32_t w = 1; w <= nw; ++w) {
      double h = 0.0;
      for (std::int32_t k = 1; k <= nw; ++k)
        h += TFMAT2(w, k, itf) * TFWVEC1(k) + TFYMAT(w, k, itf) * TFWVEC2(k);
      TFHISTOLD(w, itf) = TFHIST(w, itf);
      TFHIST(w, itf) = h;
      const double src = TFHIST(w, itf) + TFCURSAT(w, itf);
      const std::int32_t f = TFNODEF(w, itf);
      const std::int32_t t = TFNODET(w, itf);
      if (f != 0) CHIST(f, s) += src;
      if (t != 0) CHIST(t, s) -= src;
    }
  }
}

}  // namespace kalvo
