// History currents of the companion models of inductive and capacitive
// branch parts: one new interval of subsystem S.

#include "include/branches.hpp"
#include "include/s1.hpp"
#include "network/columns.hpp"
#include "network/neighbours.hpp"
#include "network/network.hpp"

namespace kalvo {

void HISTUPDATE(const std::int32_t& S) {
  const std::int32_t s = S;
  // The transformer step moves CHIST to CHISTOLD and starts the new one.
  DSMDYN(s);
  const std::int32_t nbr = NBRANCH(s);
  const Column<Logical> defrdbr = column(DEFRDBR, s);
  const Column<Logical> inductor = column(INDUCTOR, s);
  const Column<Logical> capacitr = column(CAPACITR, s);
  const Column<std::int32_t> ief = column(IEF, s);
  const Column<std::int32_t> iet = column(IET, s);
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
  const Column<double> chist = column(CHIST, s);
  for (std::int32_t b = 1; b <= nbr; ++b) {
    if (defrdbr[b]) continue;
    const bool inductive = inductor[b];
    const bool capacitive = capacitr[b];
    if (!inductive && !capacitive) continue;
    const double i = cbr[b];
    double h = 0.0;
    if (inductive) {
      ccld[b] = ccl[b];
      ccl[b] = g2l[b] * v12l[b] + i;
      h = ccl[b] * rlg[b];
    }
    if (capacitive) {
      cccd[b] = ccc[b];
      ccc[b] = -g2c[b] * v20l[b] - i;
      h = h + ccc[b] * rcg[b];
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
