// The per-step driver of the network solution and the choice of the sparse
// solver.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "include/s4.hpp"
#include "network/branch_kinds.hpp"
#include "network/columns.hpp"
#include "network/neighbours.hpp"
#include "network/network.hpp"
#include "network/sources.hpp"
#include "network/switching.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "storage/matrices.hpp"

namespace kalvo {

namespace {

// Relative change test of the step driver, the old value as reference.
inline bool changed(double old_value, double new_value) {
  return std::fabs(old_value - new_value) > 1e-10 * std::fabs(old_value);
}

// Lists the Norton buses of every subsystem (first step of a run from the
// case files only).
void list_norton_buses() {
  std::copy(CNORTON.begin(), CNORTON.end(), CNORTONOLD.begin());
  std::copy(GNORTON.begin(), GNORTON.end(), GNORTONOLD.begin());
  for (std::int32_t s = 1; s <= NSUBSYS; ++s) {
    std::int32_t count = 0;
    for (std::int32_t n = 1; n <= NBUS(s); ++n) {
      if (std::fabs(GNORTON(n, s)) > 1e-20 || std::fabs(CNORTON(n, s)) > 1e-20 || ISNORTON(n, s))
        NORTONBUS(++count, s) = n;
    }
    NNORTON(s) = count;
  }
}

// The case data give subsystem s a state other than rest.
bool initial_state_given(std::int32_t s) {
  for (std::int32_t n = 1; n <= NBUS(s); ++n)
    if (VNODE(n, s) != 0.0) return true;
  for (std::int32_t b = 1; b <= NBRANCH(s); ++b)
    if (CBR(b, s) != 0.0) return true;
  return false;
}

// The passes of one subsystem until its step is complete.
void solve_subsystem(std::int32_t s) {
  TINTERP = (CURSTEP - 1) * DELT;

  // Changed Norton conductances re-form the matrix from their row.
  for (std::int32_t k = 1; k <= NNORTON(s); ++k) {
    const std::int32_t h = NORTONBUS(k, s);
    if (changed(GNORTONOLD(h, s), GNORTON(h, s))) {
      NORTONCHG(h) = true;
      MXINV(s) = std::min(MXINV(s), h);
    } else {
      NORTONCHG(h) = false;
    }
  }

  // Switched branches: monitoring, switching allowance, changed
  // conductances. A changed conductance also re-forms the matrix from the
  // branch's lower end node, so that a model that forgot to say so cannot
  // leave the factors behind the branch conductance.
  // Only switched branches are ever marked, and each subsystem clears its
  // marks when its step is done (below): every other entry is false here.
  const bool interpolate = INTERPOLATE(s);
  for (std::int32_t k = 1; k <= NSWITCH(s); ++k) {
    const std::int32_t b = SWLIST(k, s);
    const std::int32_t code = std::abs(IORV(b, s));
    SWFRAC(b, s) = 1.5;
    SWMON(b) = interpolate && code != 0 && code != 6;
    SWCOUNT(b) = (code == 5 || code == 15) ? 0 : 10;
    BRCHANGED(b) = false;
    if (changed(GEQD(b, s), GEQ(b, s))) {
      BRCHANGED(b) = true;
      lower_changed_row(s, IEF(b, s), IET(b, s));
    }
  }

  // A matrix changed at the start of the step is first solved again at the
  // start instant, before the history moves on. On the first step of a run
  // from the case files that re-solution is the response of the network at
  // rest; when the case gives an initial state (node voltages, branch
  // currents), that state is the start of the first step instead, and the
  // history starts from it.
  Logical instep = MXINV(s) <= NBUS(s) && interpolate;
  if (instep && ISINITSTEP && initial_state_given(s)) instep = false;
  Logical atstart = instep;

  ITRIANG(s);

  double frac = 0.0;
  double fracmin = 0.0;
  double fracadv = 1.5;
  Logical usefrac = false;
  Logical lastpass = false;
  double passfrac = 1.0;
  if (!instep) HISTUPDATE(s);

  for (;;) {
    if (!REMOVE_CHATTER(s)) CHATFLAG(s) = false;
    INJECTIONS(s, frac, usefrac, instep, atstart);
    SLVNEW(s, frac, usefrac, instep, atstart);
    INTERPOL(s, frac, fracmin, fracadv, atstart, instep);
    bool halfstep = false;
    if (instep) {
      // Re-solution at the present instant.
      usefrac = true;
      lastpass = false;
      if (fracmin <= 1.0) fracmin = std::min(1.0, fracadv);
      passfrac = fracmin >= 1.0 ? 1.0 : fracmin;
    } else {
      if (CHATFLAG(s) && fracadv > 0.5001 && frac < 0.5) {
        fracmin = 0.5;
        fracadv = 0.5;
        CHATFLAG(s) = false;
        halfstep = true;
      }
      if (frac + fracmin < 1.0) {
        usefrac = true;
        lastpass = false;
        fracmin = fracadv;
        if (frac + fracadv >= 1.0) fracmin = 1.0 - frac;
      } else {
        lastpass = true;
        if (frac > 0.0) {
          usefrac = true;
          fracmin = 1.0 - frac;
          for (std::int32_t k = 1; k <= NSWITCH(s); ++k) SWFRAC(SWLIST(k, s), s) = 1.5;
        } else {
          usefrac = false;
          fracmin = 1.0;
        }
      }
      TINTERP = (CURSTEP - 1 + frac + fracmin) * DELT;
      passfrac = fracmin;
    }
    INCALCVI(s, frac, passfrac, lastpass, usefrac, atstart, instep);
    if (instep && fracmin >= 1.0) {
      instep = false;
      atstart = false;
      HISTUPDATE(s);
      continue;
    }
    if (lastpass) break;
    if (!instep) frac += fracmin;
    if (halfstep) {
      CHATFLAG(s) = false;
      instep = false;
      atstart = false;
      HISTUPDATE(s);
      continue;
    }
    // The pass ended at a switching instant.
    instep = true;
    SWITCHBR(s, fracmin);
    ITRIANG(s);
  }
  // The branch numbers of the next subsystem are its own.
  for (std::int32_t k = 1; k <= NSWITCH(s); ++k) BRCHANGED(SWLIST(k, s)) = false;
}

}  // namespace

void SELSPARSE() {
  const long long count = USEKLU.allocated() ? USEKLU.ubound(1) : 0;
  if (USE_MANA) {
    for (long long s = 1; s <= count; ++s)
      if (MNACOUNT(s) > 0) USEKLU(s) = true;
  }
  if (USE_SPARSE) {
    for (long long s = 1; s <= count; ++s)
      if (NBUS(s) > SPARSE_LIMIT) USEKLU(s) = true;
  }
  // A subsystem whose matrices are held on their pattern has no dense
  // matrix to factorise.
  for (long long s = 1; s <= count; ++s)
    if (storage::matrix_store(static_cast<std::int32_t>(s))) USEKLU(s) = true;
}

void FINISHUP(const std::int32_t& S) {
  const std::int32_t s = S;
  branch_kinds::commit(s);
  if (CSRC.extent(1) > 0) std::copy_n(&CSRC(1, s), CSRC.extent(1), &CSRCOLD(1, s));
  const bool extrapolate = EXTRAPOLATE(s);
  const std::int32_t nbr = NBRANCH(s);
  const Column<std::int32_t> thisbr = column(THISBR, s);
  const Column<double> ebr = column(EBR, s);
  const Column<double> ebrd = column(EBRD, s);
  const Column<double> ccbr = column(CCBR, s);
  const Column<double> ccbrd = column(CCBRD, s);
  const Column<double> geq = column(GEQ, s);
  const Column<double> geqd = column(GEQD, s);
  // A re-evaluated source with extrapolation keeps its EBRD (the voltage
  // calculation moves it).
  const auto copy_ebr = [&](std::int32_t b) {
    bool keep = false;
    if (extrapolate) {
      const std::int32_t o = thisbr[b];
      keep = o >= 1 && STORI(o) == SOURCE_RECORD_REEVAL;
    }
    if (!keep) ebrd[b] = ebr[b];
  };
  if (branch_kinds::settled(s)) {
    // Only what can have moved since the last copies: elsewhere the values
    // and their copies are equal.
    using branch_kinds::Kind;
    using branch_kinds::list;
    for (const std::int32_t b : list(s, Kind::EBR_MOVES)) copy_ebr(b);
    // The last pass of the voltage calculation may have made the copies
    // of the plain branches already.
    const Kind moves = branch_kinds::take_plain_copies(s) ? Kind::CCBR_REST : Kind::CCBR_MOVES;
    for (const std::int32_t b : list(s, moves)) ccbrd[b] = ccbr[b];
    for (const std::int32_t b : list(s, Kind::GEQ_MOVES)) geqd[b] = geq[b];
  } else {
    branch_kinds::take_plain_copies(s);
    for (std::int32_t b = 1; b <= nbr; ++b) {
      copy_ebr(b);
      ccbrd[b] = ccbr[b];
      geqd[b] = geq[b];
    }
  }
  branch_kinds::settle(s);
  // The owner record of the last branch, as a walk over every branch
  // leaves it.
  if (nbr >= 1) NSTORIREC = thisbr[nbr];
  for (std::int32_t k = 1; k <= NNORTON(s); ++k) {
    const std::int32_t h = NORTONBUS(k, s);
    CNORTONOLD(h, s) = CNORTON(h, s);
    GNORTONOLD(h, s) = GNORTON(h, s);
  }
  if (NTRAFO(s) >= 1) {
    std::int32_t count = 0;
    for (std::int32_t t = 1; t <= NTRAFOS; ++t) {
      if (std::abs(TFSUBSYS(t)) != s) continue;
      if (++count > NTRAFO(s)) {
        POSTMSG(0, 0, 2, 2, "Error duing solution of transformers. ");
        POSTMSG(0, 0, 2, -1, "Transformer Subsystem Numbers are mis-aligned");
        ABORTRUN("FINISHUP", 0);
      }
      for (std::int32_t w = 1; w <= TFNWDG(t); ++w) TFHISTOLD(w, t) = TFHIST(w, t);
      TFCURTOT(t);
    }
  }
}

void TFCURTOT(const std::int32_t& T) {
  const std::int32_t t = T;
  for (std::int32_t w = 1; w <= TFNWDG(t); ++w) TFCUR(w, t) = TFCURLIN(w, t) + TFCURSAT(w, t);
}

void NETSOLVE() {
  if (ISINITSTEP) list_norton_buses();
  if (ND(nd::TLINES_TOTAL) > 0) TLINE_HIST();
  for (std::int32_t s = 1; s <= NSUBSYS; ++s) {
    // The branch kinds, once the first step's dynamics have defined the
    // component branches.
    if (ISFIRSTSTEP || !branch_kinds::ready(s)) branch_kinds::build(s);
    solve_subsystem(s);
    FINISHUP(s);
  }
  TLINE_ENDS();
}

}  // namespace kalvo
