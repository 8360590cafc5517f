// Node voltages and branch currents at the end of a solution pass: the new
// solution taken as it is, or each quantity moved from its present value
// towards the new one by the length of the pass.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/nint.hpp"
#include "controls/accessors.hpp"
#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s4.hpp"
#include "network/branch_kinds.hpp"
#include "network/chatter.hpp"
#include "network/columns.hpp"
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

// What the branch passes of one pass need besides the branch arrays.
struct BranchPass {
  std::int32_t s;
  const double& frac;
  double f;
  bool extrapolate;
  bool atstart;
  const Logical& instep_flag;
  const Logical& usefrac_flag;
  const Logical& atstart_flag;
  // The last pass of the step outside a re-solution: the plain branches
  // also make their end-of-step CCBRD copies.
  bool copies;
};

// Branch numbers FIRST .. LAST as a range for the loops below (a counting
// range of its own: clang 14 cannot build std::views::iota on the standard
// library of GCC 12).
struct BranchNumbers {
  struct iterator {
    std::int32_t b;
    std::int32_t operator*() const { return b; }
    iterator& operator++() {
      ++b;
      return *this;
    }
    bool operator!=(const iterator& o) const { return b != o.b; }
  };
  std::int32_t first;
  std::int32_t last;
  iterator begin() const { return {first}; }
  iterator end() const { return {last + 1}; }
};

// Branch currents and companion-model voltages of the branches of RANGE,
// each branch tested for what it is; the pass flags are template arguments
// so that the loop carries no test of them. Branches do not depend on one
// another here, so the order of the ranges of one pass is free.
template <bool CHATTER, bool USEFRAC, bool INSTEP, class Range>
void any_branches(const BranchPass& pass, const Range& range) {
  const std::int32_t s = pass.s;
  const double f = pass.f;
  const bool atstart = pass.atstart;
  const bool extrapolate = pass.extrapolate;
  const Column<std::int32_t> thisbr = column(THISBR, s);
  const Column<std::int32_t> ief = column(IEF, s);
  const Column<std::int32_t> iet = column(IET, s);
  const Column<std::int32_t> iorv = column(IORV, s);
  const Column<Logical> source = column(SOURCE, s);
  const Column<Logical> idealbr = column(IDEALBR, s);
  const Column<Logical> defrdbr = column(DEFRDBR, s);
  const Column<Logical> inductor = column(INDUCTOR, s);
  const Column<Logical> capacitr = column(CAPACITR, s);
  const Column<double> ebr = column(EBR, s);
  const Column<double> ebrd = column(EBRD, s);
  const Column<double> geq = column(GEQ, s);
  const Column<double> cbr = column(CBR, s);
  const Column<double> ccbr = column(CCBR, s);
  const Column<double> ccbrd = column(CCBRD, s);
  const Column<double> rlg = column(RLG, s);
  const Column<double> rcg = column(RCG, s);
  const Column<double> rcl = column(RCL, s);
  const Column<double> rsc = column(RSC, s);
  const Column<double> rsl = column(RSL, s);
  const Column<double> ccc = column(CCC, s);
  const Column<double> cccd = column(CCCD, s);
  const Column<double> ccl = column(CCL, s);
  const Column<double> ccld = column(CCLD, s);
  const Column<double> v12l = column(V12L, s);
  const Column<double> v20l = column(V20L, s);
  const double* vn = VNODENEW.data();
  double* cbrnew = CBRNEW.data();
  const auto vat = [vn](std::int32_t node) { return node == 0 ? 0.0 : vn[node - 1]; };
  for (const std::int32_t b : range) {
    double e = 0.0;
    if (source[b]) {
      NSTORIREC = thisbr[b];
      const Logical srcrec = NSTORIREC >= 1 && STORI(NSTORIREC) == SOURCE_RECORD_REEVAL;
      if (!atstart && srcrec && extrapolate && !INSTEP) ebrd[b] = USEFRAC ? moved(ebrd[b], ebr[b], f) : ebr[b];
      const Logical reeval = false;
      const std::int32_t br = b;  // a copy: the loop counter stays in a register
      e = EBR_INTERP(br, s, pass.instep_flag, srcrec, pass.usefrac_flag, reeval, pass.atstart_flag, pass.frac);
    }
    if (idealbr[b]) continue;
    const double h = e + vat(ief[b]) - vat(iet[b]);
    // A branch of no component model outside the start instant carries
    // its own current source as it is.
    const bool defrd = defrdbr[b];
    const std::int32_t br = b;
    const double cc = (atstart || defrd)
                          ? CCBR_INTERP(br, s, pass.instep_flag, pass.usefrac_flag, pass.atstart_flag, pass.frac)
                          : ccbr[b];
    const double c = cc + geq[b] * h;
    if constexpr (CHATTER) {
      cbrnew[b - 1] = c;
    } else {
      cbr[b] = USEFRAC ? moved(cbr[b], c, f) : c;
    }
    if (!defrd) {
      if (!INSTEP) ccbr[b] = moved(ccbrd[b], ccbr[b], f);
      if (inductor[b]) {
        const double w = rlg[b] * h + ccc[b] * rcl[b] - rsc[b] * ccl[b];
        v12l[b] = USEFRAC ? moved(v12l[b], w, f) : w;
        if (!INSTEP) ccl[b] = moved(ccld[b], ccl[b], f);
      }
      if (capacitr[b]) {
        const double w = rcg[b] * h + rcl[b] * ccl[b] - rsl[b] * ccc[b];
        v20l[b] = USEFRAC ? moved(v20l[b], w, f) : w;
        if (!INSTEP) ccc[b] = moved(cccd[b], ccc[b], f);
      }
    }
    if (iorv[b] == 5) arrester_energy(b, s);
  }
}

// The same for the plain branches of one kind (no switch, source voltage,
// component model, ideal or arrester code): inductive part IND, capacitive
// part CAP. A plain resistor's current source never moves (its CCBR equals
// its CCBRD once the subsystem is settled), so it gets no history work.
template <bool CHATTER, bool USEFRAC, bool INSTEP, bool IND, bool CAP>
void plain_branches(const BranchPass& pass, branch_kinds::List list) {
  const std::int32_t s = pass.s;
  const double f = pass.f;
  const bool atstart = pass.atstart;
  const Column<std::int32_t> ief = column(IEF, s);
  const Column<std::int32_t> iet = column(IET, s);
  const Column<double> geq = column(GEQ, s);
  const Column<double> cbr = column(CBR, s);
  const Column<double> ccbr = column(CCBR, s);
  const Column<double> ccbrd = column(CCBRD, s);
  const Column<double> rlg = column(RLG, s);
  const Column<double> rcg = column(RCG, s);
  const Column<double> rcl = column(RCL, s);
  const Column<double> rsc = column(RSC, s);
  const Column<double> rsl = column(RSL, s);
  const Column<double> ccc = column(CCC, s);
  const Column<double> cccd = column(CCCD, s);
  const Column<double> ccl = column(CCL, s);
  const Column<double> ccld = column(CCLD, s);
  const Column<double> v12l = column(V12L, s);
  const Column<double> v20l = column(V20L, s);
  const Logical* brchanged = BRCHANGED.data();
  const double* vn = VNODENEW.data();
  double* cbrnew = CBRNEW.data();
  const auto vat = [vn](std::int32_t node) { return node == 0 ? 0.0 : vn[node - 1]; };
  const bool copies = pass.copies;
  for (const std::int32_t b : list) {
    const double e = 0.0;
    const double h = e + vat(ief[b]) - vat(iet[b]);
    const double cc = atstart ? (brchanged[b - 1] ? ccbr[b] : ccbrd[b]) : ccbr[b];
    const double c = cc + geq[b] * h;
    if constexpr (CHATTER) {
      cbrnew[b - 1] = c;
    } else {
      cbr[b] = USEFRAC ? moved(cbr[b], c, f) : c;
    }
    if constexpr (IND || CAP) {
      if (!INSTEP) {
        const double moved_cc = moved(ccbrd[b], ccbr[b], f);
        ccbr[b] = moved_cc;
        if (copies) ccbrd[b] = moved_cc;
      }
    }
    if constexpr (IND) {
      const double w = rlg[b] * h + ccc[b] * rcl[b] - rsc[b] * ccl[b];
      v12l[b] = USEFRAC ? moved(v12l[b], w, f) : w;
      if (!INSTEP) ccl[b] = moved(ccld[b], ccl[b], f);
    }
    if constexpr (CAP) {
      const double w = rcg[b] * h + rcl[b] * ccl[b] - rsl[b] * ccc[b];
      v20l[b] = USEFRAC ? moved(v20l[b], w, f) : w;
      if (!INSTEP) ccc[b] = moved(cccd[b], ccc[b], f);
    }
  }
}

// The same for the plain inductive (IND) or plain capacitive branches, their
// fixed values read from the packed copy (branch_kinds::plain_values). With
// PENDING (outside a step interval only) the history update's new values
// are still held back (branch_kinds::pending): the pass takes them from
// there and also writes what the update would have written. With COPIES
// (the last pass of a step) the pass also forms the next history update's
// values from the current and part voltage it leaves (branch_kinds::ahead).
// WHOLE: a pass of the whole step (fraction 1) after the start instant,
// the common case; moving by a fraction of 1 multiplies by 1, which changes
// no bit, so that product is left out.
template <bool CHATTER, bool USEFRAC, bool INSTEP, bool IND, bool COPIES, bool PENDING, bool WHOLE>
void packed_loop(const BranchPass& pass, branch_kinds::List list, double* __restrict held) {
  static_assert(!(PENDING && INSTEP));
  const std::int32_t s = pass.s;
  const double f = pass.f;
  const bool atstart = WHOLE ? false : pass.atstart;
  const auto move = [f](double present, double target) {
    return WHOLE ? present + (target - present) : moved(present, target, f);
  };
  const branch_kinds::Plain* const values =
      branch_kinds::plain_values(s, IND ? branch_kinds::Kind::INDUCTIVE : branch_kinds::Kind::CAPACITIVE);
  const Column<double> cbr = column(CBR, s);
  const Column<double> ccbr = column(CCBR, s);
  const Column<double> ccbrd = column(CCBRD, s);
  // The history source of the part (CCL or CCC), its copy and the part's
  // voltage (V12L or V20L); the other part's source is in the packed value.
  const Column<double> part = IND ? column(CCL, s) : column(CCC, s);
  const Column<double> partd = IND ? column(CCLD, s) : column(CCCD, s);
  const Column<double> vpart = IND ? column(V12L, s) : column(V20L, s);
  const Logical* brchanged = BRCHANGED.data();
  const double* vn = VNODENEW.data();
  double* cbrnew = CBRNEW.data();
  const auto vat = [vn](std::int32_t node) { return node == 0 ? 0.0 : vn[node - 1]; };
  const std::int32_t n = list.size();
  for (std::int32_t p = 0; p < n; ++p) {
    const std::int32_t b = list.first[p];
    const branch_kinds::Plain& v = values[p];
    // Every value read before any is written (the arrays are distinct):
    // the stores cannot make the compiler read them again.
    double* const hp = held + branch_kinds::HELD * p;
    const double src = PENDING ? hp[branch_kinds::HELD_TERM] : ccbr[b];
    const double src_d = PENDING ? ccbr[b] : ccbrd[b];
    const double hist = PENDING ? hp[branch_kinds::HELD_NEXT] : part[b];
    const double hist_d = PENDING ? part[b] : partd[b];
    const double e = 0.0;
    const double h = e + vat(v.from) - vat(v.to);
    const double cc = atstart ? (brchanged[b - 1] ? src : src_d) : src;
    const double c = cc + v.geq * h;
    const double w = v.a * h + v.k - v.r * hist;
    // The current the branch is left with: with the chatter test it is
    // taken over after the pass, moved from the present one likewise.
    const double i = USEFRAC ? move(cbr[b], c) : c;
    const double v_end = USEFRAC ? move(vpart[b], w) : w;
    if constexpr (CHATTER) {
      cbrnew[b - 1] = c;
    } else {
      cbr[b] = i;
    }
    if (!INSTEP) {
      const double moved_cc = move(src_d, src);
      ccbr[b] = moved_cc;
      if constexpr (COPIES) {
        ccbrd[b] = moved_cc;
      } else if constexpr (PENDING) {
        ccbrd[b] = src_d;
      }
    }
    vpart[b] = v_end;
    if constexpr (PENDING) partd[b] = hist_d;
    if (!INSTEP) part[b] = move(hist_d, hist);
    // The next history update of this branch, as HISTUPDATE forms it.
    if constexpr (COPIES) {
      double term;
      branch_kinds::plain_history<IND>(v, v_end, i, hp[branch_kinds::HELD_NEXT], term);
      branch_kinds::hold_term(hp, term);
    }
  }
}

template <bool CHATTER, bool USEFRAC, bool INSTEP, bool IND>
void packed_branches(const BranchPass& pass, branch_kinds::List list, bool pending, double* held) {
  if constexpr (INSTEP) {
    packed_loop<CHATTER, USEFRAC, INSTEP, IND, false, false, false>(pass, list, held);
  } else if (pass.copies) {
    if (pending) {
      if (pass.f == 1.0 && !pass.atstart) {
        packed_loop<CHATTER, USEFRAC, INSTEP, IND, true, true, true>(pass, list, held);
      } else {
        packed_loop<CHATTER, USEFRAC, INSTEP, IND, true, true, false>(pass, list, held);
      }
    } else {
      packed_loop<CHATTER, USEFRAC, INSTEP, IND, true, false, false>(pass, list, held);
    }
  } else {
    if (pending) {
      packed_loop<CHATTER, USEFRAC, INSTEP, IND, false, true, false>(pass, list, held);
    } else {
      packed_loop<CHATTER, USEFRAC, INSTEP, IND, false, false, false>(pass, list, held);
    }
  }
}

// The same for the plain branches defined by component models: the current
// source is the model's, at the present solution instant; no history work.
template <bool CHATTER, bool USEFRAC, bool INSTEP>
void component_branches(const BranchPass& pass, branch_kinds::List list) {
  const std::int32_t s = pass.s;
  const double f = pass.f;
  const double frac = pass.frac;
  const bool atstart = pass.atstart;
  const Column<std::int32_t> ief = column(IEF, s);
  const Column<std::int32_t> iet = column(IET, s);
  const Column<double> geq = column(GEQ, s);
  const Column<double> cbr = column(CBR, s);
  const Column<double> ccbr = column(CCBR, s);
  const Column<double> ccbrd = column(CCBRD, s);
  const Logical* brchanged = BRCHANGED.data();
  const double* vn = VNODENEW.data();
  double* cbrnew = CBRNEW.data();
  const auto vat = [vn](std::int32_t node) { return node == 0 ? 0.0 : vn[node - 1]; };
  for (const std::int32_t b : list) {
    const double e = 0.0;
    const double h = e + vat(ief[b]) - vat(iet[b]);
    double cc;
    if (atstart) {
      cc = brchanged[b - 1] ? ccbr[b] : ccbrd[b];
    } else if constexpr (INSTEP) {
      cc = USEFRAC ? ccbrd[b] + (ccbr[b] - ccbrd[b]) * frac : ccbrd[b];
    } else {
      cc = USEFRAC ? ccbr[b] + (ccbr[b] - ccbrd[b]) * frac : ccbr[b];
    }
    const double c = cc + geq[b] * h;
    if constexpr (CHATTER) {
      cbrnew[b - 1] = c;
    } else {
      cbr[b] = USEFRAC ? moved(cbr[b], c, f) : c;
    }
  }
}

template <bool CHATTER, bool USEFRAC, bool INSTEP>
void branches(const BranchPass& pass, std::int32_t nbr) {
  const std::int32_t s = pass.s;
  if (branch_kinds::settled(s)) {
    using branch_kinds::Kind;
    using branch_kinds::list;
    // Within a step interval the pass moves no history value: held-back
    // terms are written as the update would have.
    if constexpr (INSTEP) branch_kinds::commit(s);
    const bool pending = branch_kinds::pending(s);
    const branch_kinds::List ind = list(s, Kind::INDUCTIVE);
    double* const held = branch_kinds::held(s);
    plain_branches<CHATTER, USEFRAC, INSTEP, false, false>(pass, list(s, Kind::RESISTIVE));
    packed_branches<CHATTER, USEFRAC, INSTEP, true>(pass, ind, pending, held);
    packed_branches<CHATTER, USEFRAC, INSTEP, false>(pass, list(s, Kind::CAPACITIVE), pending,
                                                     held + branch_kinds::HELD * ind.size());
    branch_kinds::set_pending(s, false);
    // Values formed ahead for the next history update; any other pass
    // moves the currents and voltages they were formed from.
    branch_kinds::set_ahead(s, pass.copies && !INSTEP);
    plain_branches<CHATTER, USEFRAC, INSTEP, true, true>(pass, list(s, Kind::RLC));
    component_branches<CHATTER, USEFRAC, INSTEP>(pass, list(s, Kind::COMPONENT));
    any_branches<CHATTER, USEFRAC, INSTEP>(pass, list(s, Kind::SPECIAL));
    if (pass.copies) branch_kinds::mark_plain_copies(s);
  } else {
    // Until the end-of-step copies have been made for every branch.
    any_branches<CHATTER, USEFRAC, INSTEP>(pass, BranchNumbers{1, nbr});
  }
  // The owner record of the last branch, as a walk over every branch
  // leaves it.
  if (nbr >= 1) NSTORIREC = THISBR(nbr, s);
}

// Values 0 .. N - 1 taken over from their new ones (NEU), moved by F with
// USEFRAC; with IDEAL the elements IDEAL marks keep theirs. With COUNT the
// reversal counts of the chatter test are formed in the same loop, from the
// present value before it is taken over, as count_reversals forms them
// (LEVEL the subsystem's chatter level); the result is true when one
// reached 6 either way. One select per element, no jump: the loops run on
// vectors (wider ones where the processor has them).
template <bool USEFRAC, bool COUNT, bool IDEAL>
bool take_loop(std::int32_t n, double* __restrict present, const double* __restrict neu,
               const Logical* __restrict ideal, std::int32_t* __restrict count, double level, double f) {
  std::int32_t over = 0;
  for (std::int32_t j = 0; j < n; ++j) {
    const double o = present[j];
    const double v = neu[j];
    if constexpr (COUNT) chatter::count_one(count[j], o, v, level, over);
    const double c = USEFRAC ? moved(o, v, f) : v;
    if constexpr (IDEAL) {
      present[j] = (ideal[j].raw() & 1) != 0 ? o : c;
    } else {
      present[j] = c;
    }
  }
  return over != 0;
}

// Node voltages taken over as they are, with the node test's counts.
KALVO_VECTOR_CLONES
bool take_voltages(std::int32_t n, double* __restrict vnode, const double* __restrict vn,
                   std::int32_t* __restrict count, double level) {
  return take_loop<false, true, false>(n, vnode, vn, nullptr, count, level, 1.0);
}

// Node voltages (and with USEFRAC outside INSTEP the history injections)
// moved to the end of the pass.
template <bool USEFRAC, bool INSTEP>
struct NodeTake {
  const Column<double> vnode;
  const Column<double> chist;
  const Column<double> chistold;
  const double* vn;
  double f;
  void operator()(std::int32_t i) const {
    if constexpr (!USEFRAC) {
      vnode[i] = vn[i - 1];
    } else {
      if constexpr (!INSTEP) chist[i] = moved(chistold[i], chist[i], f);
      vnode[i] = moved(vnode[i], vn[i - 1], f);
    }
  }
};

template <bool USEFRAC, bool INSTEP>
void nodes(std::int32_t s, std::int32_t n, double f, bool chatter) {
  const NodeTake<USEFRAC, INSTEP> take{column(VNODE, s), column(CHIST, s), column(CHISTOLD, s), VNODENEW.data(), f};
  if (!USEFRAC && chatter && !CHATFLAG(s)) {
    if (take_voltages(n, &VNODE(1, s), VNODENEW.data(), &CHATCNTN(1, s), CHATTER_LEVEL(s)))
      chatter::first_reached(s, 1, n, &CHATCNTN(1, s), &CHATMSGN(1, s));
  } else if (chatter) {
    // The node test compares the new voltages with the present ones
    // before they change.
    chatter::scan(s, 1, n, &VNODE(1, s), VNODENEW.data(), &CHATCNTN(1, s), &CHATMSGN(1, s), take);
  } else {
    for (std::int32_t i = 1; i <= n; ++i) take(i);
  }
}

// Branch currents taken over (ideal branches keep theirs); with COUNT not
// null, with the branch test's counts.
KALVO_VECTOR_CLONES
bool take_currents(std::int32_t n, double* __restrict cbr, const double* __restrict cbrnew,
                   const Logical* __restrict ideal, std::int32_t* __restrict count, double level, double f,
                   bool usefrac) {
  if (count != nullptr) {
    return usefrac ? take_loop<true, true, true>(n, cbr, cbrnew, ideal, count, level, f)
                   : take_loop<false, true, true>(n, cbr, cbrnew, ideal, count, level, f);
  }
  return usefrac ? take_loop<true, false, true>(n, cbr, cbrnew, ideal, count, level, f)
                 : take_loop<false, false, true>(n, cbr, cbrnew, ideal, count, level, f);
}

// Branch currents taken over from CBRNEW after the branch test, which
// compares them with the present ones first (in the same loop); ideal
// branches get theirs from the ideal-branch currents.
void take_branch_currents(std::int32_t s, std::int32_t nbr, double f, bool usefrac) {
  double* const cbr = &CBR(1, s);
  const double* const cbrnew = CBRNEW.data();
  std::int32_t* const count = &CHATCNTB(1, s);
  const Logical* const ideal = &IDEALBR(1, s);
  if (CHATFLAG(s)) {
    // With the flag already set, every count is cleared.
    std::fill(count, count + nbr, 0);
    take_currents(nbr, cbr, cbrnew, ideal, nullptr, 0.0, f, usefrac);
  } else if (take_currents(nbr, cbr, cbrnew, ideal, count, CHATTER_LEVEL(s), f, usefrac)) {
    chatter::first_reached(s, 2, nbr, count, &CHATMSGB(1, s));
  }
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

  // Nodes, with the voltage chatter test on the last pass.
  if (usefrac) {
    instep ? nodes<true, true>(s, n, f, chatter) : nodes<true, false>(s, n, f, chatter);
  } else {
    instep ? nodes<false, true>(s, n, f, chatter) : nodes<false, false>(s, n, f, chatter);
  }

  // Branches.
  const std::int32_t nbr = NBRANCH(s);
  const BranchPass pass{s,       FRAC,    f,       static_cast<bool>(EXTRAPOLATE(s)), atstart, INSTEP,
                        USEFRAC, ATSTART, LASTPASS && !instep};
  if (chatter) {
    if (usefrac) {
      instep ? branches<true, true, true>(pass, nbr) : branches<true, true, false>(pass, nbr);
    } else {
      instep ? branches<true, false, true>(pass, nbr) : branches<true, false, false>(pass, nbr);
    }
  } else {
    if (usefrac) {
      instep ? branches<false, true, true>(pass, nbr) : branches<false, true, false>(pass, nbr);
    } else {
      instep ? branches<false, false, true>(pass, nbr) : branches<false, false, false>(pass, nbr);
    }
  }

  // The current chatter test, then the currents taken over.
  if (chatter) take_branch_currents(s, nbr, f, usefrac);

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
