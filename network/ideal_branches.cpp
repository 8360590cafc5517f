// Ideal branches and ideal voltage sources: node elimination in the
// working matrix, the test for short-circuited sources, the lowering of the
// re-formation row, and the currents of the ideal branches.

#include <algorithm>
#include <cstdlib>
#include <string>

#include "controls/accessors.hpp"
#include "include/branches.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "network/ideal_elements.hpp"
#include "network/network.hpp"
#include "network/switching.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "storage/matrices.hpp"
#include "storage/matrix_store.hpp"

namespace kalvo {

namespace {

inline std::string txt(std::int32_t i) { return std::to_string(i); }

// Only the lowest bit of a map entry is tested.
inline bool marked(MapByte b) { return (b & 1) != 0; }

}  // namespace

// Lowers MXINV until no ideal branch between two non-ground nodes has one end below it and the
// other at or above it. Each lowering restarts the scan, since an earlier branch may now straddle
// the new value. Example: MXINV 10 and branch 7–12 give 7; a branch 5–8 seen earlier then gives 5
// on the rescan. Nothing changes when MXINV is at most 1 or the subsystem is not ideal.
void IDLMXINV(const std::int32_t& S) {
  const std::int32_t s = S;
  std::int32_t m = MXINV(s);
  if (m <= 1 || !IDEALSS(s)) return;
  const std::int32_t nbr = NBRANCH(s);
  for (std::int32_t b = 1; b <= nbr; ++b) {
    if (!IDEALBR(b, s)) continue;
    const std::int32_t f = IEF(b, s);
    const std::int32_t t = IET(b, s);
    if (f == 0 || t == 0) continue;
    if (std::max(f, t) >= m && std::min(f, t) < m) {
      m = std::min(f, t);
      b = 0;  // scan again from the first branch
    }
  }
  MXINV(s) = m;
}

// Lists every ideal branch as (from, to, source flag), then prunes entries with an end shared by
// no other remaining entry. What remains lies on closed paths of ideal branches, node 0 included,
// and any remaining source stops the run.
void SCTEST(const std::int32_t& S) {
  const std::int32_t s = S;
  const std::int32_t nbr = NBRANCH(s);
  std::int32_t count = 0;
  for (std::int32_t b = 1; b <= nbr; ++b) {
    if (!IDEALBR(b, s)) continue;
    // The entry count is bounded by SCTSRC's upper bound; more ideal branches than that stops the
    // run.
    if (count >= SCTSRC.ubound(1)) {
      POSTMSG(0, 0, 2, 1, "Problem in SCTEST, Temporary dimensions exceed");
      ABORTRUN("SCTEST", 0);
    }
    ++count;
    SCTNODES(count, 1) = IEF(b, s);
    SCTNODES(count, 2) = IET(b, s);
    SCTSRC(count) = SOURCE(b, s);
  }
  // Prune the entries that end at a node touched by no other entry.
  auto occurs_elsewhere = [&](std::int32_t node, std::int32_t self) {
    for (std::int32_t k = 1; k <= count; ++k)
      if (k != self && (SCTNODES(k, 1) == node || SCTNODES(k, 2) == node)) return true;
    return false;
  };
  std::int32_t moves = 0;
  // The last entry is dropped when it has a lone end; otherwise it is rotated to the front. The
  // loop ends when every remaining entry has been rotated once without a drop. Example: entries
  // 1-2, 2-3, 3-1, 3-4. Entry 3-4 is dropped, then three rotations leave the loop of three.
  while (count > 0 && moves < count) {
    const std::int32_t last = count;
    if (!occurs_elsewhere(SCTNODES(last, 1), last) || !occurs_elsewhere(SCTNODES(last, 2), last)) {
      --count;
      moves = 0;
      continue;
    }
    const std::int32_t n1 = SCTNODES(last, 1);
    const std::int32_t n2 = SCTNODES(last, 2);
    const Logical src = SCTSRC(last);
    for (std::int32_t k = last; k >= 2; --k) {
      SCTNODES(k, 1) = SCTNODES(k - 1, 1);
      SCTNODES(k, 2) = SCTNODES(k - 1, 2);
      SCTSRC(k) = SCTSRC(k - 1);
    }
    SCTNODES(1, 1) = n1;
    SCTNODES(1, 2) = n2;
    SCTSRC(1) = src;
    ++moves;
  }
  for (std::int32_t k = 1; k <= count; ++k) {
    if (!SCTSRC(k)) continue;
    const std::int32_t a = SCTNODES(k, 1);
    const std::int32_t b = SCTNODES(k, 2);
    POSTMSG(0, 0, 2, 2, "Short circuited or parallel ideal voltage source between nodes ");
    // An entry whose two ends are one node is reported with the first node as 0.
    POSTMSG(0, 0, 2, -1, txt(a == b ? 0 : a) + " and " + txt(b) + " of subsystem " + txt(s));
    ABORTRUN("SCTEST", 0);
  }
}

// Lists ideal branches in IDLLIST and IDLNODES. Node-to-node branches come first, up to NIDEAL,
// and branches with one end at node 0 follow, up to NIDEALALL; a negative entry marks a flipped
// branch. For each node-to-node entry at or above MXINV, row a is added into row b and left
// holding only 1 at (a,a) and -1 at (a,b). A grounded node's row keeps only its diagonal 1.
void IDLSRC(const std::int32_t& S) {
  const std::int32_t s = S;
  const std::int32_t m = MXINV(s);
  const std::int32_t nbus = NBUS(s);
  const std::int32_t n = USE_MANA ? MNASIZE(s) : nbus;
  const GmView gmx = GETGMX(s);
  const MapView map = GETGMXMAP(s);
  const bool keep_map = USEKLU(s);
  // Only nodes from MXINV up are cleared; only they are marked below.
  for (std::int32_t i = std::max(m, 1); i <= nbus; ++i) IDLNODEMRK(i) = false;

  const std::int32_t nbr = NBRANCH(s);
  std::int32_t count = 0;
  for (std::int32_t k = 1; k <= nbr; ++k) {
    if (!IDEALBR(k, s)) continue;
    const std::int32_t f = IEF(k, s);
    const std::int32_t t = IET(k, s);
    if (f == 0 || t == 0) continue;
    const bool f_low = f < m;
    const bool t_low = t < m;
    // A branch with one end below MXINV and the other at or above it stops the run.
    if (f_low != t_low) {
      POSTMSG(0, 0, 2, 2, "Internal problem in IDLSRC processing");
      POSTMSG(0, 0, 2, -1, " branch " + txt(k) + " of subsystem " + txt(s));
      ABORTRUN("IDLSRC", 0);
    }
    // Flipped when t < f or gmx(t,t) + gmx(f,t) is zero; a flipped branch folds t into f. Branches
    // below MXINV keep their earlier FLIPIDLBR.
    if (!f_low) FLIPIDLBR(k, s) = gmx(t, t) + gmx(f, t) == 0.0 || t < f;
    ++count;
    if (FLIPIDLBR(k, s)) {
      IDLLIST(count, s) = -k;
      IDLNODES(count, 1) = t;
      IDLNODES(count, 2) = f;
    } else {
      IDLLIST(count, s) = k;
      IDLNODES(count, 1) = f;
      IDLNODES(count, 2) = t;
    }
  }
  NIDEAL(s) = count;
  for (std::int32_t k = 1; k <= nbr; ++k) {
    if (!IDEALBR(k, s)) continue;
    const std::int32_t f = IEF(k, s);
    const std::int32_t t = IET(k, s);
    // This pass takes only branches with exactly one end at node 0; a branch from node 0 is
    // flipped.
    if ((f == 0) == (t == 0)) continue;
    ++count;
    FLIPIDLBR(k, s) = f == 0;
    IDLLIST(count, s) = f == 0 ? -k : k;
    IDLNODES(count, 1) = f;
    IDLNODES(count, 2) = t;
  }
  NIDEALALL(s) = count;

  for (std::int32_t i = 1; i <= NIDEAL(s); ++i) {
    const std::int32_t a = IDLNODES(i, 1);
    const std::int32_t b = IDLNODES(i, 2);
    if (a < m || b < m) continue;
    // Earlier renaming has put both ends on one node, so the branch closes an ideal loop. Its
    // entry is cleared and SCTEST decides whether the run stops.
    if (a == b) {
      IDLLIST(i, s) = 0;
      SCTEST(s);
      continue;
    }
    // Row a's map entries are cleared only when USEKLU is off.
    const auto fold = [&](std::int32_t j) {
      if (marked(map(a, j))) map(b, j) = MAP_PRESENT;
      gmx(b, j) += gmx(a, j);
      gmx(a, j) = 0.0;
      if (!keep_map) map(a, j) = 0;
    };
    if (MatrixStore* held = gmx.store()) {
      // Only the positions held in row a carry anything to fold.
      for_each_in_row(*held, a, [&](std::int32_t, std::int32_t j) {
        if (j <= n) fold(j);
      });
    } else {
      for (std::int32_t j = 1; j <= n; ++j) fold(j);
    }
    gmx(a, b) = -1.0;
    gmx(a, a) = 1.0;
    map(a, b) = MAP_PRESENT;
    map(a, a) = MAP_PRESENT;
    IDLNODEMRK(a) = true;
    // Example: entries 4-6 and 4-5. Node 4 folds into 6, the second entry becomes 6-5, and then
    // node 6 folds into 5.
    for (std::int32_t j = i + 1; j <= NIDEALALL(s); ++j)
      for (int c = 1; c <= 2; ++c)
        if (IDLNODES(j, c) == a) IDLNODES(j, c) = b;
  }
  for (std::int32_t i = NIDEAL(s) + 1; i <= NIDEALALL(s); ++i) {
    const std::int32_t x = IDLNODES(i, 1) != 0 ? IDLNODES(i, 1) : IDLNODES(i, 2);
    if (x < m) continue;
    // A node already constrained by an earlier entry would be tied twice, so that entry is cleared
    // and SCTEST runs.
    if (!IDLNODEMRK(x)) {
      const auto clear = [&](std::int32_t j) {
        gmx(x, j) = 0.0;
        if (!keep_map) map(x, j) = 0;
      };
      if (MatrixStore* held = gmx.store()) {
        for_each_in_row(*held, x, [&](std::int32_t, std::int32_t j) {
          if (j <= n) clear(j);
        });
      } else {
        for (std::int32_t j = 1; j <= n; ++j) clear(j);
      }
      gmx(x, x) = 1.0;
      map(x, x) = MAP_PRESENT;
      IDLNODEMRK(x) = true;
    } else {
      IDLLIST(i, s) = 0;
      SCTEST(s);
    }
  }
}

// Solves each ideal branch current from the current balance at a node where it is the only
// unsolved ideal branch, working in from the leaves. With BR > 0, only that current is returned in
// CURRENT. Otherwise CBR moves the fraction PASSFRAC toward the new value, and CCBR likewise from
// CCBRD unless DEFRDBR or INSTEP holds.
void IDLCUR(const std::int32_t& S, const double& PASSFRAC, const std::int32_t& BR, double& CURRENT,
            const Logical& LASTPASS, const Logical& INSTEP) {
  const std::int32_t s = S;
  if (!IDEALSS(s)) return;
  const std::int32_t nbr = NBRANCH(s);
  std::int32_t count = 0;
  for (std::int32_t k = 1; k <= nbr; ++k) {
    if (!IDEALBR(k, s)) continue;
    IDLLOOP(++count) = k;
    CBRNEW(k) = 0.0;
  }
  if (count == 0) return;
  const std::int32_t total = count;
  const GmView gm = GETGM(s);
  const std::int32_t nbus = NBUS(s);
  // Node 0 has voltage 0.
  auto v = [](std::int32_t node) { return node == 0 ? 0.0 : VNODENEW(node); };
  // Number of remaining entries other than position self that touch node.
  auto touching = [&](std::int32_t node, std::int32_t self) {
    std::int32_t c = 0;
    for (std::int32_t q = 1; q <= count; ++q) {
      if (q == self) continue;
      const std::int32_t b = IDLLOOP(q);
      if (IEF(b, s) == node || IET(b, s) == node) ++c;
    }
    return c;
  };
  // Solved entries are kept after position count, in the order solved.
  std::int32_t d = 1;
  std::int32_t loops = 0;
  std::int32_t moves = 0;
  while (count > 0) {
    const std::int32_t k = IDLLOOP(count);
    const std::int32_t f = IEF(k, s);
    const std::int32_t t = IET(k, s);
    std::int32_t x = f;
    bool negate = false;
    if (f == 0) {
      x = t;
      negate = true;
    }
    // A node is a leaf when fewer than D other unsolved entries touch it. After a full round
    // without progress, D becomes 2; this is allowed only with at most two entries left, and a
    // second such round stops the run.
    bool leaf = touching(x, count) < d;
    // If the from end is not a leaf, the to end is tried, and its result is negated.
    if (!leaf && f != 0 && t != 0) {
      x = t;
      negate = true;
      leaf = touching(x, count) < d;
    }
    if (leaf) {
      double i = CINJ(x) - (GNORTON(x, s) + gm(x, x)) * v(x);
      if (MatrixStore* held = gm.store()) {
        for_each_in_row(*held, x, [&](std::int32_t p, std::int32_t j) {
          if (j != x && j <= nbus) i += held->gm()[p] * v(j);
        });
      } else {
        for (std::int32_t j = 1; j <= nbus; ++j)
          if (j != x) i += gm(x, j) * v(j);
      }
      // Non-ideal switches at X subtract GEQ times their voltage.
      for (std::int32_t q = 1; q <= NSWITCH(s); ++q) {
        const std::int32_t b = SWLIST(q, s);
        if (IDEALBR(b, s)) continue;
        const std::int32_t a = IEF(b, s);
        const std::int32_t z = IET(b, s);
        if (a == x) i -= GEQ(b, s) * VDIFF_SOLN(x, z);
        else if (z == x) i -= GEQ(b, s) * VDIFF_SOLN(x, a);
      }
      if (MNACOUNT(s) > 0) i += MNA_NODECUR(x, s);
      // Solved ideal branches at X: leaving currents are subtracted and entering ones added.
      for (std::int32_t q = count + 1; q <= total; ++q) {
        const std::int32_t b = IDLLOOP(q);
        if (IEF(b, s) == x) i -= CBRNEW(b);
        if (IET(b, s) == x) i += CBRNEW(b);
      }
      CBRNEW(k) = negate ? -i : i;
      // Drop the entry: it moves behind the remaining ones.
      --count;
      d = 1;
      moves = 0;
      continue;
    }
    // Not a leaf: the entry is rotated to the front, and MOVES counts rotations since the last
    // solved entry.
    for (std::int32_t q = count; q >= 2; --q) IDLLOOP(q) = IDLLOOP(q - 1);
    IDLLOOP(1) = k;
    if (++moves >= count) {
      moves = 0;
      ++loops;
      ++d;
      if (loops > 1) {
        POSTMSG(0, 0, 2, 2, "More than " + txt(1) + " loops entirely ");
        POSTMSG(0, 0, 2, 0, "consisting of ideal branches. ");
        POSTMSG(0, 0, 2, -1, "Check branch " + txt(IDLLOOP(1)) + " in subsystem " + txt(s));
        ABORTRUN("IDLCUR", 0);
      }
      if (count > 2) {
        POSTMSG(0, 0, 2, 1, "Ideal loop processing is incomplete");
        ABORTRUN("IDLCUR", 0);
      }
    }
  }
  // CHATTER_CHK returns at once for mode 3.
  if (LASTPASS && DETECT_CHATTER(s)) CHATTER_CHK(s, 3);
  if (BR > 0) {
    CURRENT = CBRNEW(BR);
    return;
  }
  const double pf = PASSFRAC;
  for (std::int32_t k = 1; k <= nbr; ++k) {
    if (!IDEALBR(k, s)) continue;
    // Example: CBR 2, CBRNEW 4 and PASSFRAC 0.25 give 2.5.
    CBR(k, s) = CBR(k, s) + (CBRNEW(k) - CBR(k, s)) * pf;
    if (!DEFRDBR(k, s) && !INSTEP) CCBR(k, s) = CCBRD(k, s) + (CCBR(k, s) - CCBRD(k, s)) * pf;
  }
}

}  // namespace kalvo
