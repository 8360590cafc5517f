#pragma once
// The branches of each electrical subsystem grouped by kind: packed lists of
// branch numbers, each in increasing branch order, so that the passes of a
// step walk one kind of branch at a time and do no work on branches that
// cannot take part (a resistor carries no history term and injects no
// current).
//
// The kinds follow from flags that stay fixed during a run: R, L and C parts,
// source voltage, model-defined (DEFRDBR), ideal, the switching-criterion
// code of a branch that is not switched, the owner record. Switched branches
// change their source voltage, their ideal flag and their criterion code when
// they switch, so they keep the full per-branch treatment (the kind SPECIAL)
// and belong to every list whose membership those flags could decide.
//
// Life of the lists:
//   - sized by the network set-up (MNA_SETUP, NETMATALLOC) from the
//     allocated branch and subsystem dimensions, never in the step;
//   - built by NETSOLVE on the first step of every run, after the case
//     dynamics (component models define their branches then), and whenever
//     BRKINDS_CHANGED has marked a subsystem;
//   - a subsystem is "settled" from the end of the step in which its lists
//     were built: that step's end-of-step copies are made for every branch,
//     so that GEQD, EBRD, CCBRD equal GEQ, EBR, CCBR wherever no one writes
//     them, and from then on the copies are made only for the branches whose
//     values can move (FINISHUP). Within the network those are written by
//     the switch updates (switched branches), the history update (branches
//     with L or C) and the source re-evaluation (source branches); component
//     models write CCBR and GEQ of the branches they define and EBR of source
//     branches and of the branches they own. A model that writes one of
//     these values of any other branch declares it with BRKINDS_CHANGED,
//     which makes the next step copy every branch again.

#include <cstdint>

#include "network/columns.hpp"

namespace kalvo::branch_kinds {

enum class Kind : std::int32_t {
  // Every branch is in exactly one of the first six. The five plain kinds
  // hold branches that are not switched, carry no source voltage, are not
  // ideal and have no arrester code.
  RESISTIVE,   // not model-defined, no L, no C
  INDUCTIVE,   // not model-defined, L, no C
  CAPACITIVE,  // not model-defined, C, no L
  RLC,         // not model-defined, L and C
  COMPONENT,   // model-defined (DEFRDBR): its model's current, no history
  SPECIAL,     // everything else: the full per-branch treatment
  // History terms (HISTUPDATE): branches not defined by models with an L or
  // a C part, whatever else they are; HISTORY is the union of the three.
  HIST_L,
  HIST_C,
  HIST_LC,
  HISTORY,
  // Injections: model-defined branches, branches with a source voltage (and
  // the switched ones, whose source voltage comes and goes), their union.
  MODEL,
  SOURCES,
  INJECTING,
  // End-of-step copies: the branches whose EBR, CCBR, GEQ may be written
  // during a step. EBR: sources, switched, model-owned (THISBR not 0) and
  // model-defined branches; CCBR: HISTORY and MODEL; GEQ: switched and MODEL.
  EBR_MOVES,
  CCBR_MOVES,
  GEQ_MOVES,
  // CCBR_MOVES less the plain kinds with a history term (INDUCTIVE,
  // CAPACITIVE, RLC): the branches whose CCBRD copy is left to the end of
  // the step when the last pass of the voltage calculation has made the
  // copies of the plain ones (see mark_plain_copies below).
  CCBR_REST,
  // HISTORY less the plain kinds INDUCTIVE and CAPACITIVE (whose values
  // are packed, see Plain below): RLC and the branches with a history term
  // that get the full treatment.
  HIST_OTHER,
  COUNT
};
inline constexpr int KIND_COUNT = static_cast<int>(Kind::COUNT);

// A packed list of branch numbers.
struct List {
  const std::int32_t* first = nullptr;
  std::int32_t count = 0;
  const std::int32_t* begin() const noexcept { return first; }
  const std::int32_t* end() const noexcept { return first + count; }
  std::int32_t size() const noexcept { return count; }
};

// Sizes the lists for the allocated dimensions (a no-op when they already
// have that size) and forgets every built list. Memory too short ends the
// run with the out-of-memory report under ROUTINE.
void size_lists(const char* routine);
// Releases the lists (engine reset).
void release();

// Builds the lists of subsystem s from its branch flags.
void build(std::int32_t s);
// The lists of subsystem s are built and fit its branch count.
bool ready(std::int32_t s);
// Builds the lists of subsystem s when they are not ready.
void ensure(std::int32_t s);
// The end-of-step copies since the last build of subsystem s were made for
// every branch (see above).
bool settled(std::int32_t s);
// Called by the end-of-step copies of subsystem s.
void settle(std::int32_t s);
// Forgets the lists of subsystem s (BRKINDS_CHANGED).
void forget(std::int32_t s);

// One list of subsystem s (built).
List list(std::int32_t s, Kind k);

// The kind of each entry of the HISTORY list of subsystem s (built), in list
// order: HIST_HAS_L, HIST_HAS_C or both.
inline constexpr std::uint8_t HIST_HAS_L = 1;
inline constexpr std::uint8_t HIST_HAS_C = 2;
const std::uint8_t* history_codes(std::int32_t s);
// The same for the entries of HIST_OTHER.
const std::uint8_t* other_history_codes(std::int32_t s);

// The node sums of the history terms of subsystem s (built): node n
// (1 .. nodes) takes entries first[n - 1] .. first[n] - 1 of branch and
// sign, in branch order: sign 1 for a branch that leaves the node (its term
// is added), -1 for one that enters it (subtracted, as adding the negated
// term gives the same bits), so that each node's sum is formed in the order
// of a walk over the HISTORY list. None (false) when a branch has an end
// node outside the subsystem's nodes or the nodes outnumber the room made
// for them.
// Each entry also gives the place among the held values (see held) of the
// value it adds: its branch's term for a leaving branch, the negation of
// that term for an entering one.
struct NodeTerms {
  const std::int32_t* first = nullptr;
  const std::int32_t* branch = nullptr;
  const float* sign = nullptr;
  const std::int32_t* slot = nullptr;
  std::int32_t nodes = 0;
};
bool node_terms(std::int32_t s, NodeTerms& out);

// The fixed values of the plain inductive and plain capacitive branches of
// a settled subsystem, packed in list order, so that the voltage calculation
// reads one stream per kind in place of one array per value: the end nodes,
// the conductance and the companion-model shares of the branch voltage.
// INDUCTIVE: a = RLG, k = CCC * RCL, r = RSC (V12L = a h + k - r CCL);
// CAPACITIVE: a = RCG, k = RCL * CCL, r = RSL (V20L = a h + k - r CCC);
// g2 = G2L or G2C (the history update).
// The CCC of a branch without a capacitive part and the CCL of one without
// an inductive part never change during a run. Packed when the subsystem
// becomes settled, from the values of that moment: the values of a plain
// branch stay fixed while its kind does (a model that changes them calls
// BRKINDS_CHANGED, see above).
struct Plain {
  double geq;
  double a;
  double k;
  double r;
  double g2;  // G2L or G2C: the history term's share of the part's voltage
  std::int32_t from;
  std::int32_t to;
};
// The packed values of list INDUCTIVE or CAPACITIVE of a settled subsystem.
const Plain* plain_values(std::int32_t s, Kind k);

// The new history source (CCL of an inductive branch, IND, or CCC of a
// capacitive one) of a plain branch with packed values V, current I and
// part voltage VPART (V12L or V20L), and its history term (CCBR).
template <bool IND>
inline void plain_history(const Plain& v, double vpart, double i, double& source, double& term) {
  double h = 0.0;
  double c;
  if constexpr (IND) {
    c = v.g2 * vpart + i;
    h = c * v.a;
  } else {
    c = -v.g2 * vpart - i;
    h = h + c * v.a;
  }
  source = c;
  term = h;
}

// The last pass of the voltage calculation of subsystem s made the
// end-of-step CCBRD copies of its plain branches with a history term
// (mark_plain_copies); the end-of-step copies then need only CCBR_REST.
// take_plain_copies answers and forgets the mark.
void mark_plain_copies(std::int32_t s);
bool take_plain_copies(std::int32_t s);

// History terms held back. The history update of a settled subsystem
// forms the new history sources of its packed inductive and capacitive
// branches without writing them: their new CCL or CCC and their new CCBR
// go to the held values (see held below), and the subsystem is "pending". The
// branch pass of the voltage calculation that follows (outside a step
// interval) takes them from there and writes each branch's values once:
// CCLD (CCCD) and CCBRD the values of before the update, CCL (CCC) and
// CCBR moved to the end of the pass, as the update followed by the pass
// would leave them. Whoever reads those values of a packed branch of a
// pending subsystem before that pass commits first: commit writes what the
// history update would have written (CCLD = CCL, CCL = new, CCBRD = CCBR,
// CCBR = new) and ends the pending state; it does nothing otherwise. The
// lists are never rebuilt or forgotten while terms are pending (build and
// forget commit first).
//
// The held values of subsystem s, for every history term in term order
// (the packed inductive branches, the packed capacitive ones, then
// HIST_OTHER): at held(s) + HELD * position, the new history source of a
// packed branch (HELD_NEXT), the history term (HELD_TERM) and its negation
// (HELD_NEGATED), written with it: the node sums add the negation in place
// of subtracting the term (the same bits, with no sign to apply). One
// stream for the three, read and written together.
inline constexpr std::int32_t HELD = 3;
inline constexpr std::int32_t HELD_NEXT = 0;
inline constexpr std::int32_t HELD_TERM = 1;
inline constexpr std::int32_t HELD_NEGATED = 2;
// Holds history term TERM and its negation at HP, the held values of one
// position: every writer of a term goes through here.
inline void hold_term(double* hp, double term) {
  hp[HELD_TERM] = term;
  hp[HELD_NEGATED] = -term;
}
bool pending(std::int32_t s);
void set_pending(std::int32_t s, bool on);
void commit(std::int32_t s);
double* held(std::int32_t s);
// The last pass of a step forms the next history update's values of the
// packed branches in the same place, from the currents and part voltages
// it leaves, and marks them "ahead"; the history update then takes them as
// they are. Only the passes of the voltage calculation move those currents
// and voltages (any pass but that last one clears the mark), and a change
// of the lists makes them stale (build clears it).
bool ahead(std::int32_t s);
void set_ahead(std::int32_t s, bool on);

// Branch b of subsystem s (built) is a packed inductive or capacitive one.
bool packed_branch(std::int32_t s, std::int32_t b);

// Work values per branch, indexed by branch number (1 .. the allocated
// branch dimension), for the subsystem being solved.
Column<double> work();

}  // namespace kalvo::branch_kinds
