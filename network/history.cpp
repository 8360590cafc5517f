// History currents of the companion models of inductive and capacitive
// branch parts: one new interval of subsystem S.

#include "include/branches.hpp"
#include "include/s1.hpp"
#include "network/branch_kinds.hpp"
#include "network/columns.hpp"
#include "network/neighbours.hpp"
#include "network/network.hpp"

namespace kalvo {

void HISTUPDATE(const std::int32_t& S) {
  const std::int32_t s = S;
  // The transformer step moves CHIST to CHISTOLD and starts the new one.
  DSMDYN(s);
  branch_kinds::ensure(s);
  // New history terms: copies of CCBR made by an earlier pass are no longer
  // the end-of-step ones.
  branch_kinds::take_plain_copies(s);
  // One walk over the branches with a history term, in branch order: each
  // branch's new history source goes to CCBR (its previous value to CCBRD)
  // and is added to its nodes at once, so every node's sum is formed in
  // branch order.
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
  const Column<std::int32_t> ief = column(IEF, s);
  const Column<std::int32_t> iet = column(IET, s);
  const Column<double> chist = column(CHIST, s);
  const branch_kinds::List history = branch_kinds::list(s, branch_kinds::Kind::HISTORY);
  const std::uint8_t* const codes = branch_kinds::history_codes(s);
  const std::int32_t count = history.size();
  for (std::int32_t k = 0; k < count; ++k) {
    const std::int32_t b = history.first[k];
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
    const std::int32_t from = ief[b];
    const std::int32_t to = iet[b];
    if (from != 0) chist[from] += h;
    if (to != 0) chist[to] -= h;
  }
}

}  // namespace kalvo
