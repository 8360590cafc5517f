// Solution of the nodal equations of one electrical subsystem at one
// solution instant: right-hand side with the ideal branches folded in and
// the ideal-element rows appended, then the dense substitution with the
// factors of ITRIANG or the sparse solution through the KLU wrapper.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "network/network.hpp"
#include "network/sparse.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"

namespace kalvo {

namespace {

constexpr std::string_view kName = "SLVNEW";

// The branch's owner record is a source re-evaluated at solution instants;
// NSTORIREC is left at the record.
bool source_record(std::int32_t b, std::int32_t s) {
  NSTORIREC = THISBR(b, s);
  return NSTORIREC >= 1 && STORI(NSTORIREC) == 101;
}

double ideal_source(std::int32_t b, std::int32_t s, const double& frac, const Logical& usefrac,
                    const Logical& instep, const Logical& atstart) {
  const Logical srcrec = source_record(b, s);
  const Logical reeval = true;
  return EBR_INTERP(b, s, instep, srcrec, usefrac, reeval, atstart, frac);
}

[[noreturn]] void solver_failed(std::int32_t s, std::int32_t code) {
  POSTMSG(0, 0, 2, 1,
          "Sparse solution of subsystem " + std::to_string(s) + " failed (status " + std::to_string(code) + ").");
  switch (code) {
    case SPARSE_SINGULAR:
      POSTMSG(0, 0, 2, 2, "The matrix is close to singular! ");
      POSTMSG(0, 0, 2, -1, "Disable sparse solution to get more details.");
      break;
    case SPARSE_NOMEMORY:
      POSTMSG(0, 0, 2, 1, "Failed to allocate memeory!");
      break;
    case SPARSE_TOOLARGE:
      POSTMSG(0, 0, 2, 1, "The size of the matrix is too large!");
      break;
    default:
      POSTMSG(0, 0, 2, 2, "Unknown solver error! ");
      POSTMSG(0, 0, 2, -1, "Try disabling sparse solution.");
      break;
  }
  ABORTRUN(kName, 0);
}

[[noreturn]] void not_finite(std::int32_t s, std::int32_t node) {
  POSTMSG(0, 0, 2, 2,
          "The network solution of subsystem " + std::to_string(s) + " is not a finite number at node " +
              std::to_string(node) + ".");
  POSTMSG(0, 0, 2, -1, "Check the values that component models write into the network of this subsystem.");
  ABORTRUN(kName, 0);
}

}  // namespace

void SLVNEW(const std::int32_t& S, const double& FRAC, const Logical& USEFRAC, const Logical& INSTEP,
            const Logical& ATSTART) {
  const std::int32_t s = S;
  const std::int32_t n = NBUS(s);
  const GmView m = GETGMX(s);
  const MapView map = GETGMXMAP(s);

  const std::int32_t nideal = NIDEAL(s);
  const std::int32_t nall = NIDEALALL(s);
  const std::int32_t extra = MNACOUNT(s);
  MatrixStore* held = m.store();
  // Without ideal branches or elements the injections are the right-hand
  // side as they are: a held matrix is solved from them directly.
  const bool direct = held && nall < 1 && extra < 1;

  // Right-hand side.
  if (!direct)
    for (std::int32_t i = 1; i <= n; ++i) VWORK(i) = CINJ(i);

  // Ideal branches: refresh their nodes, then fold them in list order.
  // Only the entries of the ideal branches are used.
  if (nall > 0) std::fill_n(BRWORK.begin(), std::min<std::size_t>(static_cast<std::size_t>(nall), BRWORK.size()), 0.0);
  for (std::int32_t i = 1; i <= nall; ++i) {
    const std::int32_t l = IDLLIST(i, s);
    if (l == 0) continue;
    IDLNODES(i, 1) = IEF(std::abs(l), s);
    IDLNODES(i, 2) = IET(std::abs(l), s);
  }
  for (std::int32_t i = 1; i <= nideal; ++i) {
    const std::int32_t l = IDLLIST(i, s);
    if (l == 0) continue;
    double e = ideal_source(std::abs(l), s, FRAC, USEFRAC, INSTEP, ATSTART);
    const std::int32_t a = IDLNODES(i, 1);
    const std::int32_t c = IDLNODES(i, 2);
    std::int32_t kept = a;
    std::int32_t gone = c;
    if (l > 0) {
      kept = c;
      gone = a;
      e = -e;
    }
    VWORK(kept) += VWORK(gone);
    VWORK(gone) = e + BRWORK(i);
    for (std::int32_t k = i + 1; k <= nall; ++k) {
      const std::int32_t lk = IDLLIST(k, s);
      if (lk == 0) continue;
      const std::int32_t p = IDLNODES(k, 1);
      const std::int32_t q = IDLNODES(k, 2);
      if (p != gone && q != gone) continue;
      const std::int32_t from = lk > 0 ? p : q;
      const std::int32_t to = lk > 0 ? q : p;
      if (from == gone) {
        BRWORK(k) -= VWORK(gone);
      } else if (to == gone) {
        BRWORK(k) += VWORK(gone);
      }
      if (p == gone) IDLNODES(k, 1) = kept;
      if (q == gone) IDLNODES(k, 2) = kept;
    }
  }
  // Ideal branches with one end at ground: the node's voltage is set.
  for (std::int32_t i = nideal + 1; i <= nall; ++i) {
    const std::int32_t l = IDLLIST(i, s);
    if (l == 0) continue;
    const double e = ideal_source(std::abs(l), s, FRAC, USEFRAC, INSTEP, ATSTART);
    if (l > 0) {
      VWORK(IDLNODES(i, 1)) = -e + BRWORK(i);
    } else {
      VWORK(IDLNODES(i, 2)) = e + BRWORK(i);
    }
  }

  // Rows of the ideal elements.
  if (extra > 0) {
    std::fill(XRHS.begin(), XRHS.end(), 0.0);
    for (std::int32_t i = 1; i <= n; ++i) XRHS(i) = VWORK(i);
    std::int32_t row = n;
    for (std::int32_t e = MNAFIRST(s); e <= MNALAST(s); ++e) {
      ++row;
      const MnaElement& el = MNAELEM(e);
      if (el.kind == 0) {
        XRHS(row) = el.rparm[0];
      } else if (el.kind == 5) {
        const std::int32_t b = el.iparm[0];
        if (SOURCE(b, s)) XRHS(row) -= ideal_source(b, s, FRAC, USEFRAC, INSTEP, ATSTART);
      }
    }
  }

  if (!USEKLU(s) && !held) {
    // Forward substitution with the lower factor (pivots stored inverted).
    for (std::int32_t i = 1; i <= n; ++i) {
      double v = VWORK(i);
      for (std::int32_t p = SPFIRSTB(i, s); p <= SPLASTB(i, s); ++p) {
        const std::int32_t k = SPLISTB(p, s);
        v -= m(i, k) * VWORK(k);
      }
      VWORK(i) = v * m(i, i);
    }
    // Back substitution with the unit upper factor.
    if (n >= 1) VNODENEW(n) = VWORK(n);
    for (std::int32_t i = n - 1; i >= 1; --i) {
      double v = VWORK(i);
      for (std::int32_t p = SPFIRSTA(i, s); p <= SPLASTA(i, s); ++p) {
        const std::int32_t k = SPLISTA(p, s);
        v -= m(i, k) * VNODENEW(k);
      }
      VNODENEW(i) = v;
    }
  } else {
    double* rhs = nullptr;
    std::int32_t order = n;
    if (direct) {
      rhs = VNODENEW.data();
    } else if (extra < 1) {
      for (std::int32_t i = 1; i <= n; ++i) VNODENEW(i) = VWORK(i);
      rhs = VNODENEW.data();
    } else {
      order = MNASIZE(s);
      for (std::int32_t i = 1; i <= order; ++i) XSOL(i) = XRHS(i);
      rhs = XSOL.data();
    }
    const std::int32_t first = MXINV(s);
    std::int32_t mode = 0;
    if (first != n + 1) {
      MXINV(s) = n + 1;
      mode = 2;
    }
    const std::int32_t code =
        held ? SPARSE_SOLVE_HELD(ISFIRSTSTEP ? 1 : 0, mode, s, order, first, *held, rhs,
                                 direct ? CINJ.data() : nullptr)
             : SPARSE_SOLVE(ISFIRSTSTEP ? 1 : 0, ISLASTSTEP ? 1 : 0, TIME, mode, s, order, first, m.data(), m.ld(),
                            map.data(), map.ld(), rhs);
    if (code != SPARSE_OK) solver_failed(s, code);
  }

  if (extra >= 1) {
    if (IDEALSS(s)) {
      std::int32_t row = n;
      for (std::int32_t e = MNAFIRST(s); e <= MNALAST(s); ++e) MNAELEM(e).solved = XSOL(++row);
    }
    for (std::int32_t i = 1; i <= n; ++i) VNODENEW(i) = XSOL(i);
  }

  // A NaN or an infinity has every exponent bit set: the exponent plus one
  // reaches 0x800 for them only, so one pass of integer operations that the
  // compiler runs on vectors tells whether any node has one.
  std::uint64_t any = 0;
  const double* v = VNODENEW.data();
  for (std::int32_t i = 0; i < n; ++i) {
    std::uint64_t bits;
    std::memcpy(&bits, v + i, sizeof bits);
    any |= ((bits >> 52) & 0x7ffU) + 1U;
  }
  if ((any & 0x800U) != 0) {
    for (std::int32_t i = 1; i <= n; ++i)
      if (!std::isfinite(VNODENEW(i))) not_finite(s, i);
  }
}

}  // namespace kalvo
