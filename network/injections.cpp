// Current injections of one solution pass and the branch values at the
// present solution instant.
//
// The solution-instant flags choose, for every term, between the value at
// the start of the step (D, OLD), at its end, interpolated inside it
// (old + (new - old) FRAC) or extrapolated past it (new + (new - old) FRAC).

#include <algorithm>

#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/s1.hpp"
#include "network/branch_kinds.hpp"
#include "network/columns.hpp"
#include "network/network.hpp"
#include "network/sources.hpp"

namespace kalvo {

namespace {

inline double interpolated(double old_value, double new_value, double frac) {
  return old_value + (new_value - old_value) * frac;
}
inline double extrapolated(double old_value, double new_value, double frac) {
  return new_value + (new_value - old_value) * frac;
}

// Current part of a component-defined branch.
inline double component_current(std::int32_t b, std::int32_t s, bool instep, bool usefrac, bool atstart,
                                 double frac) {
  if (atstart) return BRCHANGED(b) ? CCBR(b, s) : CCBRD(b, s);
  if (instep) return usefrac ? interpolated(CCBRD(b, s), CCBR(b, s), frac) : CCBRD(b, s);
  return usefrac ? extrapolated(CCBRD(b, s), CCBR(b, s), frac) : CCBR(b, s);
}

// Source voltage; REEVALUATED: a kind-101 source in a subsystem with
// source extrapolation; RUN: re-evaluate it where the table says so.
inline double source_voltage(std::int32_t b, std::int32_t s, bool instep, bool reevaluated, bool usefrac,
                             bool run, bool atstart, double frac) {
  if (atstart) return BRCHANGED(b) ? EBR(b, s) : EBRD(b, s);
  if (instep) {
    if (reevaluated || !usefrac) return EBRD(b, s);
    return interpolated(EBRD(b, s), EBR(b, s), frac);
  }
  if (reevaluated) {
    if (run) SRC_REEVAL();
    return EBR(b, s);
  }
  return usefrac ? extrapolated(EBRD(b, s), EBR(b, s), frac) : EBR(b, s);
}

// Current parts of the component-defined branches of LIST into H.
void component_currents(std::int32_t s, branch_kinds::List list, const Column<double>& h, bool instep,
                        bool usefrac, bool atstart, double frac) {
  const Column<double> ccbr = column(CCBR, s);
  const Column<double> ccbrd = column(CCBRD, s);
  if (atstart) {
    const Logical* brchanged = BRCHANGED.data();
    for (const std::int32_t b : list) h[b] = brchanged[b - 1] ? ccbr[b] : ccbrd[b];
  } else if (instep) {
    if (usefrac) {
      for (const std::int32_t b : list) h[b] = interpolated(ccbrd[b], ccbr[b], frac);
    } else {
      for (const std::int32_t b : list) h[b] = ccbrd[b];
    }
  } else if (usefrac) {
    for (const std::int32_t b : list) h[b] = extrapolated(ccbrd[b], ccbr[b], frac);
  } else {
    for (const std::int32_t b : list) h[b] = ccbr[b];
  }
}

}  // namespace

void INJECTIONS(const std::int32_t& S, const double& FRAC, const Logical& USEFRAC, const Logical& INSTEP,
                const Logical& ATSTART) {
  const std::int32_t s = S;
  const double frac = FRAC;
  const bool usefrac = USEFRAC;
  const bool instep = INSTEP;
  const bool atstart = ATSTART;
  const bool extrapolate = EXTRAPOLATE(s);

  // Rows 1 .. NBUS(S) are set below; the rest of CINJ is cleared.
  if (static_cast<std::size_t>(NBUS(s)) < CINJ.size()) std::fill(CINJ.begin() + NBUS(s), CINJ.end(), 0.0);

  // Node current sources less the history injections.
  const std::int32_t n = NBUS(s);
  {
    const Column<double> csrcold = column(CSRCOLD, s);
    const Column<double> csrc = column(CSRC, s);
    const Column<double> chist = column(CHIST, s);
    double* cinj = CINJ.data();
    for (std::int32_t i = 1; i <= n; ++i) {
      double src;
      if (atstart) {
        src = csrcold[i];
      } else if (instep) {
        src = interpolated(csrcold[i], csrc[i], frac);
      } else {
        src = extrapolated(csrcold[i], csrc[i], frac);
      }
      cinj[i - 1] = src - chist[i];
    }
  }

  // Branch current sources of component branches and source voltages:
  // formed kind by kind into the work values, then added to the nodes in
  // branch order. No other branch injects anything.
  const std::int32_t nbr = NBRANCH(s);
  branch_kinds::ensure(s);
  {
    using branch_kinds::Kind;
    using branch_kinds::list;
    const Column<double> h = branch_kinds::work();
    const branch_kinds::List injecting = list(s, Kind::INJECTING);
    for (const std::int32_t b : injecting) h[b] = 0.0;
    component_currents(s, list(s, Kind::MODEL), h, instep, usefrac, atstart, frac);

    const Column<std::int32_t> thisbr = column(THISBR, s);
    const Column<Logical> source = column(SOURCE, s);
    const Column<double> geq = column(GEQ, s);
    for (const std::int32_t b : list(s, Kind::SOURCES)) {
      if (!source[b]) continue;  // a switched branch without a source now
      // The source's re-evaluation finds its owner record here.
      NSTORIREC = thisbr[b];
      const bool record101 = NSTORIREC >= 1 && STORI(NSTORIREC) == SOURCE_RECORD_REEVAL;
      h[b] += source_voltage(b, s, instep, record101 && extrapolate, usefrac, true, atstart, frac) * geq[b];
    }

    const Column<std::int32_t> ief = column(IEF, s);
    const Column<std::int32_t> iet = column(IET, s);
    double* cinj = CINJ.data();
    for (const std::int32_t b : injecting) {
      const std::int32_t to = iet[b];
      const std::int32_t from = ief[b];
      if (to != 0) cinj[to - 1] += h[b];
      if (from != 0) cinj[from - 1] -= h[b];
    }
    // The owner record of the last branch, as a walk over every branch
    // leaves it.
    if (nbr >= 1) NSTORIREC = thisbr[nbr];
  }

  // Norton currents of the Norton buses.
  const std::int32_t nn = NNORTON(s);
  for (std::int32_t k = 1; k <= nn; ++k) {
    const std::int32_t i = NORTONBUS(k, s);
    double c;
    if (atstart) {
      c = NORTONCHG(i) ? CNORTON(i, s) : CNORTONOLD(i, s);
    } else if (instep) {
      c = (extrapolate && usefrac) ? interpolated(CNORTONOLD(i, s), CNORTON(i, s), frac) : CNORTONOLD(i, s);
    } else {
      c = (extrapolate && usefrac) ? extrapolated(CNORTONOLD(i, s), CNORTON(i, s), frac) : CNORTON(i, s);
    }
    CINJ(i) += c;
  }
}

double CCBR_INTERP(const std::int32_t& BR, const std::int32_t& S, const Logical& INSTEP, const Logical& USEFRAC,
                   const Logical& ATSTART, const double& FRAC) {
  const std::int32_t b = BR;
  const std::int32_t s = S;
  // History terms held back for the voltage pass are written first.
  if (branch_kinds::pending(s) && branch_kinds::packed_branch(s, b)) branch_kinds::commit(s);
  if (ATSTART) return BRCHANGED(b) ? CCBR(b, s) : CCBRD(b, s);
  if (DEFRDBR(b, s)) return component_current(b, s, INSTEP, USEFRAC, false, FRAC);
  return CCBR(b, s);
}

double EBR_INTERP(const std::int32_t& BR, const std::int32_t& S, const Logical& INSTEP, const Logical& SRCREC,
                  const Logical& USEFRAC, const Logical& REEVAL, const Logical& ATSTART, const double& FRAC) {
  const std::int32_t s = S;
  const bool reevaluated = SRCREC && EXTRAPOLATE(s);
  return source_voltage(BR, s, INSTEP, reevaluated, USEFRAC, REEVAL, ATSTART, FRAC);
}

}  // namespace kalvo
