// History currents of the companion models of inductive and capacitive
// branch parts: one new interval of subsystem S.

#include "include/branches.hpp"
#include "include/s1.hpp"
#include "network/branch_kinds.hpp"
#include "network/columns.hpp"
#include "network/neighbours.hpp"
#include "network/network.hpp"

namespace kalvo {

namespace {

// New history terms of the branches of one list, all with an inductive part
// (IND), a capacitive part (CAP) or both: the branch's history source goes to
// CCBR, its previous value to CCBRD.
template <bool IND, bool CAP>
void history_terms(std::int32_t s, branch_kinds::List list) {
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
  for (const std::int32_t b : list) {
    const double i = cbr[b];
    double h = 0.0;
    if constexpr (IND) {
      ccld[b] = ccl[b];
      ccl[b] = g2l[b] * v12l[b] + i;
      h = ccl[b] * rlg[b];
    }
    if constexpr (CAP) {
      cccd[b] = ccc[b];
      ccc[b] = -g2c[b] * v20l[b] - i;
      h = h + ccc[b] * rcg[b];
    }
    ccbrd[b] = ccbr[b];
    ccbr[b] = h;
  }
}

}  // namespace

void HISTUPDATE(const std::int32_t& S) {
  const std::int32_t s = S;
  // The transformer step moves CHIST to CHISTOLD and starts the new one.
  DSMDYN(s);
  branch_kinds::ensure(s);
  using branch_kinds::Kind;
  using branch_kinds::list;
  history_terms<true, false>(s, list(s, Kind::HIST_L));
  history_terms<false, true>(s, list(s, Kind::HIST_C));
  history_terms<true, true>(s, list(s, Kind::HIST_LC));
  // The node injections in branch order, whatever the kind.
  const Column<std::int32_t> ief = column(IEF, s);
  const Column<std::int32_t> iet = column(IET, s);
  const Column<double> ccbr = column(CCBR, s);
  const Column<double> chist = column(CHIST, s);
  for (const std::int32_t b : list(s, Kind::HISTORY)) {
    const double h = ccbr[b];
    const std::int32_t from = ief[b];
    const std::int32_t to = iet[b];
    if (from != 0) chist[from] += h;
    if (to != 0) chist[to] -= h;
  }
}

}  // namespace kalvo
