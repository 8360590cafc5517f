// Switch updates: the switch commands of the component models and the
// operation of the switches whose instant the interpolation has reached.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/format.hpp"
#include "base/nint.hpp"
#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "include/s4.hpp"
#include "controls/accessors.hpp"
#include "network/network.hpp"
#include "network/switching.hpp"
#include "run/arg_checks.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"

namespace kalvo {

namespace {

// Passes the two end nodes of branch b (IEF and IET) to lower_changed_row, so MXINV(s) drops to
// the lower non-zero of them whenever the branch's conductance or source changes.
void lower_mxinv(std::int32_t s, std::int32_t b) { lower_changed_row(s, IEF(b, s), IET(b, s)); }

// A conductance GON of 0 means RON was below the ideal-branch threshold in SWITCH_DEF, so the
// closed branch is flagged ideal. The source flag is set only when the voltage exceeds 1e-20 in
// magnitude.
void state_on(std::int32_t s, std::int32_t b) {
  OPENBR(b, s) = false;
  GEQ(b, s) = GON(b, s);
  EBR(b, s) = EBRD(b, s) = EON(b, s);
  SOURCE(b, s) = std::fabs(EON(b, s)) > 1e-20;
  if (GON(b, s) == 0.0) IDEALBR(b, s) = true;
  lower_mxinv(s, b);
}

// An open branch is never ideal: SWITCH_DEF requires ROFF at or above the threshold, so GOFF is
// finite and non-zero.
void state_off(std::int32_t s, std::int32_t b) {
  OPENBR(b, s) = true;
  GEQ(b, s) = GOFF(b, s);
  EBR(b, s) = EBRD(b, s) = EOFF(b, s);
  SOURCE(b, s) = std::fabs(EOFF(b, s)) > 1e-20;
  IDEALBR(b, s) = false;
  lower_mxinv(s, b);
}

// A time or a resistance in the messages: general notation in 23 columns,
// trailing blanks removed.
std::string switch_msg_real(double x) {
  std::string t = fmt_g(x, 23, 16);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

}  // namespace

void lower_changed_row(std::int32_t s, std::int32_t a, std::int32_t c) {
  // Zero stands for no node. For example, a=0 and c=7 give 7, a=3 and c=7 give 3, and both 0 give
  // 0, which sets MXINV(s) to 0.
  const std::int32_t n = a == 0 ? c : (c == 0 ? a : std::min(a, c));
  MXINV(s) = std::min(MXINV(s), n);
}

void MXINV_LOWER(const std::int32_t& S, const std::int32_t& NODE1, const std::int32_t& NODE2) {
  check_subsystem("MXINV_LOWER", S);
  lower_changed_row(S, NODE1, NODE2);
}

void SWITCH_DEF(const std::int32_t& SS, const std::int32_t& BR, const double& RON, const double& ROFF,
                const double& EON_, const double& EOFF_, std::string_view NAME) {
  const std::int32_t s = SS;
  // The branch is checked with its sign; only its magnitude is used from here on.
  CHKBRANCH(NAME, BR, s);
  const std::int32_t b = std::abs(BR);
  CHKSWITCH(NAME, b, s);
  const std::string head =
      "OFF resistance of switch in branch " + std::to_string(b) + " of subsystem ";
  // Equal resistances are rejected too: ROFF must be strictly larger.
  if (ROFF <= RON) {
    POSTMSG(0, 0, 2, 2, head);
    POSTMSG(0, 0, 2, -1, std::to_string(s) + " must be larger than the ON resistance.");
    ABORTRUN(NAME, 0);
  }
  // For example, GSHORT(s) = 1e6 gives a threshold of 1e-6 ohm.
  const double threshold = 1.0 / GSHORT(s);
  if (ROFF < threshold) {
    POSTMSG(0, 0, 2, 2, head);
    POSTMSG(0, 0, 2, -1,
            std::to_string(s) + " must be larger than the ideal branch threshold " + switch_msg_real(threshold));
    ABORTRUN(NAME, 0);
  }
  // Source voltages are stored negated. EBR and EBRD take the OFF value because the switch starts
  // open.
  EON(b, s) = -EON_;
  EOFF(b, s) = -EOFF_;
  // A SWFRAC of 1.5 means no switching is pending; SWITCHBR resets it to this value.
  SWFRAC(b, s) = 1.5;
  GOFF(b, s) = 1.0 / ROFF;
  GEQ(b, s) = 1.0 / ROFF;
  EBR(b, s) = -EOFF_;
  // A |RON| below the threshold gives an ideal ON state: GON is 0 and the subsystem is marked as
  // holding ideal branches.
  if (std::fabs(RON) >= threshold) {
    GON(b, s) = 1.0 / RON;
  } else {
    GON(b, s) = 0.0;
    IDEALSS(s) = true;
  }
  OPENBR(b, s) = true;
  EBRD(b, s) = -EOFF_;
  SOURCE(b, s) = std::fabs(EOFF_) > 1e-20;
  IDEALBR(b, s) = false;
  IORV(b, s) = 6;
  SWREF(b, s) = 0.0;
  lower_mxinv(s, b);
}

namespace {

// A branch that is not a switched branch keeps its kind only while its
// source, ideal flag and code stay as they were.
void switched_by_command(std::int32_t s, std::int32_t b) {
  if (!SWITCH(b, s)) BRKINDS_CHANGED(s);
}

}  // namespace

void SWITCH_ON(const std::int32_t& SS, const std::int32_t& BR, const std::int32_t& CODE, const double& REF) {
  check_subsystem("SWITCH_ON", SS);
  // The kind check runs before state_on. The given code and reference then replace whatever
  // state_on left.
  switched_by_command(SS, BR);
  state_on(SS, BR);
  IORV(BR, SS) = CODE;
  SWREF(BR, SS) = REF;
}

void SWITCH_OFF(const std::int32_t& SS, const std::int32_t& BR, const std::int32_t& CODE, const double& REF) {
  check_subsystem("SWITCH_OFF", SS);
  switched_by_command(SS, BR);
  state_off(SS, BR);
  IORV(BR, SS) = CODE;
  SWREF(BR, SS) = REF;
}

namespace {

// Reversal count of an arrester or a multi-segment device moved by D.
void count_reversal(std::int32_t b, std::int32_t d) {
  // The sign of SWCOUNT gives the direction of the last move. A move in the same direction resets
  // the count to 0, and a reversal grows its magnitude by one. For example, moves -, +, - from 0
  // give -1, 2, -3.
  const std::int32_t k = SWCOUNT(b);
  if (d <= 0)
    SWCOUNT(b) = k < 0 ? 0 : -1 - k;
  else
    SWCOUNT(b) = k < 0 ? 1 - k : 0;
}

void arrester_move(std::int32_t s, std::int32_t b) {
  const std::int32_t d = nint(EON(b, s));
  const double v = BRVOLT(s, b);
  count_reversal(b, d);
  // Five alternations post a warning. Ten or more also stop monitoring, so SWITCHBR skips the
  // arrester afterwards.
  const std::int32_t mag = std::abs(SWCOUNT(b));
  if (mag >= 10 || mag == 5) {
    if (mag >= 10) SWMON(b) = false;
    const std::string t = switch_msg_real(TINTERP);
    POSTMSG(0, 0, 0, 3, "Arrester in branch " + std::to_string(b) + " of subsystem ");
    POSTMSG(0, 0, 0, 0,
            std::to_string(s) + (mag >= 10 ? " reached maximum number of switching in one time step "
                                           : " had excessive switching in one time step "));
    POSTMSG(0, 0, 0, -1, "at time " + t);
  }
  // EOFF and GOFF are read here as rounded integers: p is the base in STOR, and the voltage
  // entries lie n places after the conductance entries. The new index k is |d + SWREF|, and SWREF
  // keeps the accumulated moves.
  const std::int32_t n = nint(EOFF(b, s));
  const std::int32_t p = nint(GOFF(b, s));
  const std::int32_t k = nint(std::fabs(d + SWREF(b, s)));
  GON(b, s) = STOR(p + 1 + k);
  const double e = STOR(p + n + 1 + k);
  EON(b, s) = v >= 0.0 ? -e : e;
  state_on(s, b);
  SWREF(b, s) = d + SWREF(b, s);
  IORV(b, s) = 5;
}

void segment_move(std::int32_t s, std::int32_t b, double fracmin) {
  const std::int32_t r = -THISBR(b, s);
  const std::int32_t t = RTCI(r);
  const std::int32_t nseg = RTCI(r + 1);
  const std::int32_t c = RTCI(r + 4);
  const std::int32_t d = RTCI(r + 3);
  count_reversal(b, d);
  if (std::abs(SWCOUNT(b)) == 10) SWMON(b) = false;
  const std::int32_t m = RTCI(r + 2) + d;
  // A segment index of 0 gives zero conductance. Otherwise GEQ is DELT/2 over the RTCF entry of
  // segment |m|, less the GEQ of branch c.
  GEQ(b, s) = m == 0 ? 0.0 : (DELT * 0.5) / RTCF(t + nseg + 1 + std::abs(m)) - GEQ(c, s);
  RTCI(r + 2) = m;
  RTCF(t + 3 * nseg + 1) = CURSTEP + fracmin;
  lower_mxinv(s, b);
}

void pe_switch(std::int32_t s, std::int32_t b, std::int32_t o, std::int32_t kind) {
  // SWCOUNT counts down the switchings left in this step. When it reaches 0, monitoring stops, but
  // this switching is still carried out.
  SWCOUNT(b) -= 1;
  if (SWCOUNT(b) <= 0) {
    SWMON(b) = false;
    POSTMSG(0, 0, 0, 2, "Power Electronic Switch in branch " + std::to_string(b) + " of subsystem ");
    POSTMSG(0, 0, 0, -1, std::to_string(s) + " reached maximum number of switching in one time step.");
  }
  const std::int32_t m = STORI(o + 7);
  const std::int32_t f = STORI(o + 2);
  // A closed switch opens and its instant goes to STOR(m+11); an open one closes and its instant
  // goes to STOR(m+10).
  if (!OPENBR(b, s)) {
    STOR(m + 11) = TINTERP;
    state_off(s, b);
    IORV(b, s) = kind == 10 ? 3 : 6;
    SWREF(b, s) = STORF(f + 2);
  } else {
    STOR(m + 10) = TINTERP;
    state_on(s, b);
    IORV(b, s) = -13;
    SWREF(b, s) = STORF(f + 1);
  }
}

}  // namespace

void SWITCHBR(const std::int32_t& S, const double& FRACMIN) {
  const std::int32_t s = S;
  const double fracmin = FRACMIN;
  for (std::int32_t j = 1; j <= NSWITCH(s); ++j) {
    const std::int32_t b = SWLIST(j, s);
    // A switch not due by fracmin, or not monitored, has its fraction reset so it is not carried
    // into the next interpolation.
    if (fracmin < SWFRAC(b, s) || !SWMON(b)) {
      SWFRAC(b, s) = 1.5;
      continue;
    }
    const std::int32_t o = THISBR(b, s);
    const std::int32_t kind = o > 0 ? STORI(o) : 0;
    NSTORIREC = o;
    const std::int32_t code = std::abs(IORV(b, s));
    // The code is taken in magnitude, so -13 from pe_switch counts as 13. Arrester and segment
    // codes are tested before the device kind.
    if (code == 5) {
      arrester_move(s, b);
    } else if (code == 15) {
      segment_move(s, b, fracmin);
    } else if (kind >= 10 && kind <= 19) {
      pe_switch(s, b, o, kind);
    } else {
      // Any other switch simply toggles and keeps code 6 with reference 0 in both directions.
      if (OPENBR(b, s))
        state_on(s, b);
      else
        state_off(s, b);
      IORV(b, s) = 6;
      SWREF(b, s) = 0.0;
    }
  }
}

}  // namespace kalvo
