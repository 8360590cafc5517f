// History currents of the companion models of inductive and capacitive
// branch parts: one new interval of subsystem S.

#include "include/branches.hpp"
#include "include/s1.hpp"
#include "network/neighbours.hpp"
#include "network/network.hpp"

namespace kalvo {

void HISTUPDATE(const std::int32_t& S) {
  const std::int32_t s = S;
  // The transformer step moves CHIST to CHISTOLD and starts the new one.
  DSMDYN(s);
  const std::int32_t nbr = NBRANCH(s);
  for (std::int32_t b = 1; b <= nbr; ++b) {
    if (DEFRDBR(b, s)) continue;
    const bool inductive = INDUCTOR(b, s);
    const bool capacitive = CAPACITR(b, s);
    if (!inductive && !capacitive) continue;
    const double i = CBR(b, s);
    double h = 0.0;
    if (inductive) {
      CCLD(b, s) = CCL(b, s);
      CCL(b, s) = G2L(b, s) * V12L(b, s) + i;
      h = CCL(b, s) * RLG(b, s);
    }
    if (capacitive) {
      CCCD(b, s) = CCC(b, s);
      CCC(b, s) = -G2C(b, s) * V20L(b, s) - i;
      h = h + CCC(b, s) * RCG(b, s);
    }
    CCBRD(b, s) = CCBR(b, s);
    CCBR(b, s) = h;
    const std::int32_t from = IEF(b, s);
    const std::int32_t to = IET(b, s);
    if (from != 0) CHIST(from, s) += h;
    if (to != 0) CHIST(to, s) -= h;
  }
}

}  // namespace kalvo
