// Node voltages and branch currents at the end of a solution pass: the new
// solution taken as it is, or each quantity moved from its present value
// towards the new one by the length of the pass.

#include <cmath>
#include <cstdlib>

#include "base/nint.hpp"
#include "controls/accessors.hpp"
#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s4.hpp"
#include "network/network.hpp"
#include "network/sources.hpp"
#include "network/switching.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"

namespace kalvo {

namespace {

inline double moved(double present, double target, double f) { return present + (target - present) * f; }

inline double vnew(std::int32_t node) { return node == 0 ? 0.0 : VNODENEW(node); }

// Energy of a surge arrester branch, in kilojoules, accumulated on the
// trapezoidal rule in the arrester's storage record.
void arrester_energy(std::int32_t b, std::int32_t s) {
  const std::int32_t o = THISBR(b, s);
  if (o < 1) return;
  const std::int32_t w = STORI(o + 1);
  STOR(w + 2) = std::min(TINTERP, STOR(w + 2));
  if (nint(STOR(w + 3)) == 1) {
    const std::int32_t q = static_cast<std::int32_t>(nint(STOR(w + 1)));
    const double dt = TINTERP - STOR(w + 2);
    const double v = BRVOLT(s, b);
    const double ip = STOR(q - 2);
    const double vp = STOR(q - 1);
    STOR(q - 2) = CBR(b, s);
    STOR(q - 1) = v;
    STOR(q) += 250.0 * dt * std::fabs((vp + v) * (ip + CBR(b, s)));
  }
  STOR(w + 2) = TINTERP;
}

}  // namespace

void INCALCVI(const std::int32_t& S, const double& FRAC, const double& PASSFRAC, const Logical& LASTPASS,
              const Logical& USEFRAC, const Logical& ATSTART, const Logical& INSTEP) {
  const std::int32_t s = S;
  const double f = PASSFRAC;
  const bool usefrac = USEFRAC;
  const bool instep = INSTEP;
  const bool atstart = ATSTART;
  const bool chatter = LASTPASS && DETECT_CHATTER(s);
  const std::int32_t n = NBUS(s);

  if (chatter) CHATTER_CHK(s, 1);

  // Nodes.
  for (std::int32_t i = 1; i <= n; ++i) {
    if (!usefrac) {
      VNODE(i, s) = VNODENEW(i);
    } else {
      if (!instep) CHIST(i, s) = moved(CHISTOLD(i, s), CHIST(i, s), f);
      VNODE(i, s) = moved(VNODE(i, s), VNODENEW(i), f);
    }
  }

  // Branches.
  const bool extrapolate = EXTRAPOLATE(s);
  const std::int32_t nbr = NBRANCH(s);
  for (std::int32_t b = 1; b <= nbr; ++b) {
    NSTORIREC = THISBR(b, s);
    const Logical srcrec = NSTORIREC >= 1 && STORI(NSTORIREC) == SOURCE_RECORD_REEVAL;
    double e = 0.0;
    if (SOURCE(b, s)) {
      if (!atstart && srcrec && extrapolate && !instep)
        EBRD(b, s) = usefrac ? moved(EBRD(b, s), EBR(b, s), f) : EBR(b, s);
      const Logical reeval = false;
      e = EBR_INTERP(b, s, INSTEP, srcrec, USEFRAC, reeval, ATSTART, FRAC);
    }
    if (!IDEALBR(b, s)) {
      const double h = e + vnew(IEF(b, s)) - vnew(IET(b, s));
      const double c = CCBR_INTERP(b, s, INSTEP, USEFRAC, ATSTART, FRAC) + GEQ(b, s) * h;
      if (chatter) {
        CBRNEW(b) = c;
      } else {
        CBR(b, s) = usefrac ? moved(CBR(b, s), c, f) : c;
      }
      if (!DEFRDBR(b, s)) {
        if (!instep) CCBR(b, s) = moved(CCBRD(b, s), CCBR(b, s), f);
        if (INDUCTOR(b, s)) {
          const double w = RLG(b, s) * h + CCC(b, s) * RCL(b, s) - RSC(b, s) * CCL(b, s);
          V12L(b, s) = usefrac ? moved(V12L(b, s), w, f) : w;
          if (!instep) CCL(b, s) = moved(CCLD(b, s), CCL(b, s), f);
        }
        if (CAPACITR(b, s)) {
          const double w = RCG(b, s) * h + RCL(b, s) * CCL(b, s) - RSL(b, s) * CCC(b, s);
          V20L(b, s) = usefrac ? moved(V20L(b, s), w, f) : w;
          if (!instep) CCC(b, s) = moved(CCCD(b, s), CCC(b, s), f);
        }
      }
      if (IORV(b, s) == 5) arrester_energy(b, s);
    }
  }

  if (chatter) {
    CHATTER_CHK(s, 2);
    for (std::int32_t b = 1; b <= nbr; ++b) {
      if (IDEALBR(b, s)) continue;
      CBR(b, s) = usefrac ? moved(CBR(b, s), CBRNEW(b), f) : CBRNEW(b);
    }
  }

  // Transformer windings.
  if (NTRAFO(s) > 0) {
    std::int32_t count = 0;
    for (std::int32_t t = 1; t <= NTRAFOS; ++t) {
      if (std::abs(TFSUBSYS(t)) != s) continue;
      if (++count > NTRAFO(s)) {
        POSTMSG(0, 0, 2, 2, "Error during solution of transformers. ");
        POSTMSG(0, 0, 2, -1, "Transformer Subsystem Numbers are mis-aligned");
        ABORTRUN("INCALCVI", 0);
      }
      const std::int32_t nw = TFNWDG(t);
      const bool saturable = TFSAT(t) == 1;
      for (std::int32_t c = 1; c <= nw; ++c) {
        double y = atstart ? TFHISTOLD(c, t) : TFHIST(c, t);
        for (std::int32_t k = 1; k <= nw; ++k)
          y += TFYMAT(c, k, t) * (vnew(TFNODEF(k, t)) - vnew(TFNODET(k, t)));
        if (!usefrac) {
          TFCURLIN(c, t) = y;
        } else {
          TFCURLIN(c, t) = moved(TFCURLIN(c, t), y, f);
          if (!instep) {
            TFHIST(c, t) = moved(TFHISTOLD(c, t), TFHIST(c, t), f);
            if (saturable) {
              TFCURSAT(c, t) = moved(TFCURSATOLD(c, t), TFCURSAT(c, t), f);
              const double v = moved(TSWVALOLD(c, t), TSWVAL(c, t), f);
              TSWVAL(c, t) = v;
              TSWVALOLD(c, t) = v;
            }
          }
        }
      }
      if (!instep && saturable)
        for (std::int32_t k = 1; k <= 23; ++k) TSSEGB(k, t) = moved(TSSEGA(k, t), TSSEGB(k, t), f);
    }
  }

  if (MNACOUNT(s) > 0) MNA_DERIVED(s);
  double scratch = 0.0;
  const std::int32_t none = 0;
  IDLCUR(s, PASSFRAC, none, scratch, LASTPASS, INSTEP);
}

}  // namespace kalvo
