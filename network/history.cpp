// History currents of the companion models of inductive and capacitive
// branch parts: one new interval of subsystem S.

#include <cstdint>

#include "include/branches.hpp"
#include "include/s1.hpp"
#include "include/s4.hpp"
#include "network/branch_kinds.hpp"
#include "network/columns.hpp"
#include "network/neighbours.hpp"
#include "network/network.hpp"

namespace kalvo {

namespace {

// The history update of the branches of LIST with the kind codes CODES, in
// list order; each new term and its negation also go to the held values
// HELD (list order) when given.
void terms_by_code(std::int32_t s, branch_kinds::List list, const std::uint8_t* codes, double* held) {
  const Column<double> cbr = column(CBR, s);
  const Column<double> ccl = column(CCL, s);
  const Column<double> ccld = column(CCLD, s);
  const Column<double> ccc = column(CCC, s);
  const Column<double> cccd = column(CCCD, s);
  const Column<double> g2l = column(G2L, s);
  const Column<double> g2c = column(G2C, s);
  const Column<double> v12l = column(V12L, s);
  const Column<double> v20l = column(V20L, s);
  const Column<double> rlg = column(RLG, s);
  const Column<double> rcg = column(RCG, s);
  const Column<double> ccbr = column(CCBR, s);
  const Column<double> ccbrd = column(CCBRD, s);
  const std::int32_t count = list.size();
  for (std::int32_t k = 0; k < count; ++k) {
    const std::int32_t b = list.first[k];
    const std::uint8_t code = codes[k];
    const double i = cbr[b];
    double h = 0.0;
    if (code & branch_kinds::HIST_HAS_L) {
      const double c = g2l[b] * v12l[b] + i;
      ccld[b] = ccl[b];
      ccl[b] = c;
      h = c * rlg[b];
    }
    if (code & branch_kinds::HIST_HAS_C) {
      const double c = -g2c[b] * v20l[b] - i;
      cccd[b] = ccc[b];
      ccc[b] = c;
      h = h + c * rcg[b];
    }
    ccbrd[b] = ccbr[b];
    ccbr[b] = h;
    if (held) branch_kinds::hold_term(held + branch_kinds::HELD * k, h);
  }
}

// The history update of the plain inductive (IND) or plain capacitive
// branches of a settled subsystem, their fixed values from the packed copy:
// the new history sources and terms are held back in list order (see
// branch_kinds::pending).
template <bool IND>
void packed_terms(std::int32_t s, double* __restrict held) {
  using branch_kinds::HELD;
  using branch_kinds::Kind;
  const Kind kind = IND ? Kind::INDUCTIVE : Kind::CAPACITIVE;
  const branch_kinds::List list = branch_kinds::list(s, kind);
  const branch_kinds::Plain* const values = branch_kinds::plain_values(s, kind);
  const Column<double> cbr = column(CBR, s);
  const Column<double> vpart = IND ? column(V12L, s) : column(V20L, s);
  const std::int32_t count = list.size();
  for (std::int32_t k = 0; k < count; ++k) {
    const std::int32_t b = list.first[k];
    double* const hp = held + HELD * k;
    double term;
    branch_kinds::plain_history<IND>(values[k], vpart[b], cbr[b], hp[branch_kinds::HELD_NEXT], term);
    branch_kinds::hold_term(hp, term);
  }
}

// The node sums of the history terms, node by node in branch order, each
// entry adding TERM (entry), the term of a leaving branch or the negation
// of an entering one's: the sum in a register, so that the sums of
// different nodes do not wait for one another. With FRESH the sums also
// make the transformer step of a subsystem without transformers, which
// moves CHIST to CHISTOLD and starts each sum from 0.
template <bool FRESH, class Term>
void node_sums(const branch_kinds::NodeTerms& terms, const Column<double>& chist, const Column<double>& chistold,
               Term&& term) {
  for (std::int32_t i = 1; i <= terms.nodes; ++i) {
    const std::int32_t e1 = terms.first[i];
    double sum = chist[i];
    if constexpr (FRESH) {
      chistold[i] = sum;
      sum = 0.0;
    }
#pragma GCC unroll 4
    for (std::int32_t e = terms.first[i - 1]; e < e1; ++e) sum = sum + term(e);
    chist[i] = sum;
  }
}

template <class Term>
void node_sums(bool fresh, const branch_kinds::NodeTerms& terms, const Column<double>& chist,
               const Column<double>& chistold, Term&& term) {
  if (fresh) {
    node_sums<true>(terms, chist, chistold, term);
  } else {
    node_sums<false>(terms, chist, chistold, term);
  }
}

}  // namespace

void HISTUPDATE(const std::int32_t& S) {
  const std::int32_t s = S;
  branch_kinds::ensure(s);
  branch_kinds::NodeTerms terms;
  const bool by_node = branch_kinds::node_terms(s, terms);
  // The transformer step moves CHIST to CHISTOLD and starts the new one;
  // without transformers the node sums do that as they go.
  const bool fresh = by_node && NTRAFO(s) == 0;
  if (!fresh) DSMDYN(s);
  // New history terms: copies of CCBR made by an earlier pass are no longer
  // the end-of-step ones.
  branch_kinds::take_plain_copies(s);
  // The history source of each branch goes to CCBR, its previous value to
  // CCBRD; branches do not depend on one another, so the order is free.
  using branch_kinds::Kind;
  using branch_kinds::list;
  const Column<double> ccbr = column(CCBR, s);
  const Column<double> chist = column(CHIST, s);
  const Column<double> chistold = column(CHISTOLD, s);
  if (branch_kinds::settled(s)) {
    // Terms still held back from an update without a voltage pass after it.
    branch_kinds::commit(s);
    const std::int32_t ni = list(s, Kind::INDUCTIVE).size();
    const std::int32_t nc = list(s, Kind::CAPACITIVE).size();
    double* const values = branch_kinds::held(s);
    // The last pass of the step before formed them already, from the
    // values it left, unless they have moved since.
    if (!branch_kinds::ahead(s)) {
      packed_terms<true>(s, values);
      packed_terms<false>(s, values + branch_kinds::HELD * ni);
    }
    branch_kinds::set_ahead(s, false);
    terms_by_code(s, list(s, Kind::HIST_OTHER), branch_kinds::other_history_codes(s),
                  values + branch_kinds::HELD * (ni + nc));
    branch_kinds::set_pending(s, true);
    if (by_node) {
      // Each entry adds a term or its negation.
      node_sums(fresh, terms, chist, chistold, [&](std::int32_t e) { return values[terms.slot[e]]; });
      return;
    }
    branch_kinds::commit(s);
  } else {
    terms_by_code(s, list(s, Kind::HISTORY), branch_kinds::history_codes(s), nullptr);
  }
  // The node injections in branch order, whatever the kind.
  if (by_node) {
    node_sums(fresh, terms, chist, chistold,
              [&](std::int32_t e) { return static_cast<double>(terms.sign[e]) * ccbr[terms.branch[e]]; });
    return;
  }
  const Column<std::int32_t> ief = column(IEF, s);
  const Column<std::int32_t> iet = column(IET, s);
  for (const std::int32_t b : list(s, Kind::HISTORY)) {
    const double h = ccbr[b];
    const std::int32_t from = ief[b];
    const std::int32_t to = iet[b];
    if (from != 0) chist[from] += h;
    if (to != 0) chist[to] -= h;
  }
}

}  // namespace kalvo
