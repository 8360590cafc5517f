// Matrix triangularisation of one electrical subsystem: reload of the
// working matrix from the lowest changed row, the switched branches, the
// first-step ground test, the fill-in pattern and the dense elimination in
// natural row order, with the reports of small and zero pivots.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "include/branches.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "network/network.hpp"
#include "network/sparse.hpp"
#include "network/switching.hpp"
#include "run/console.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "storage/matrix_store.hpp"

namespace kalvo {

namespace {

constexpr std::string_view kName = "ITRIANG";

inline bool present(MapByte b) { return (b & 1) != 0; }

std::string stars() { return std::string(52, '*'); }

// The advice that closes both reports.
void common_advice() {
  POSTMSG(0, 0, 1, 1, "Check Runtime Messages");
  console_free("Look for:");
  console_free(" - Isolated nodes or branches in the circuit.");
  console_free(" - Nodes connected to nothing but open switches.");
  console_free(" - A transformer sub-circuit which is ungrounded.");
  console_free(" - Switching branches with very high open resistances.");
  console_free("Try:");
  console_free(" - Grounding a transformer sub-circuit (either by a");
  console_free("   direct ground connection or by elements to ground).");
  console_free(" - Connecting a high resistance to ground from identified nodes.");
  console_free(" - Reducing open resistance of switching branches  ");
  console_free("   if the resistances are too high (typically > 1 Mohm).");
  console_free(stars());
}

// Packed row lists of the fill-in pattern, rows 1 .. n of subsystem s.
void symbolic(std::int32_t s, std::int32_t n, const MapView& map) {
  const std::int32_t limit = MATSPARSITY;
  std::int64_t count_a = 0;
  std::int64_t count_b = 0;
  for (std::int32_t r = 1; r <= n; ++r) {
    // List A: columns right of the diagonal.
    std::int64_t first = -1;
    for (std::int32_t c = r + 1; c <= n; ++c) {
      if (!present(map(r, c))) continue;
      ++count_a;
      if (count_a <= limit) SPLISTA(count_a, s) = c;
      if (first < 0) first = count_a;
    }
    SPLASTA(r, s) = static_cast<std::int32_t>(count_a);
    SPFIRSTA(r, s) = static_cast<std::int32_t>(first < 0 ? count_a + 1 : first);
    // List B: columns left of the diagonal.
    first = -1;
    for (std::int32_t c = 1; c < r; ++c) {
      if (!present(map(r, c))) continue;
      ++count_b;
      if (count_b <= limit) SPLISTB(count_b, s) = c;
      if (first < 0) first = count_b;
    }
    SPLASTB(r, s) = static_cast<std::int32_t>(count_b);
    SPFIRSTB(r, s) = static_cast<std::int32_t>(first < 0 ? count_b + 1 : first);
    // Fill of the next row; marks made in place are followed as k rises.
    const std::int32_t next = r + 1;
    if (next > n) continue;
    for (std::int32_t k = 1; k <= r; ++k) {
      if (!present(map(next, k))) continue;
      const std::int32_t lo = SPFIRSTA(k, s);
      const std::int32_t hi = std::min(SPLASTA(k, s), limit);
      for (std::int32_t p = lo; p <= hi; ++p) {
        const std::int32_t c = SPLISTA(p, s);
        if (present(map(k, c))) map(next, c) = MAP_PRESENT;
      }
    }
  }
  const std::int64_t longest = std::max(count_a, count_b);
  if (longest >= ND(nd::SPARSITY)) ND(nd::SPARSITY) = static_cast<std::int32_t>(longest + 1);
  if (NDAVAIL(nd::SPARSITY) < ND(nd::SPARSITY)) {
    POSTMSG(0, 0, 2, 2, "Sparsity dimension ND19 = " + std::to_string(NDAVAIL(nd::SPARSITY)));
    POSTMSG(0, 0, 2, -1, " exceeded. It should be greater than " + std::to_string(ND(nd::SPARSITY)));
    ABORTRUN(kName, 0);
  }
}

// Update of row r from the factored rows above it.
inline void update_row(std::int32_t s, std::int32_t r, const GmView& m) {
  for (std::int32_t pb = SPFIRSTB(r, s); pb <= SPLASTB(r, s); ++pb) {
    const std::int32_t k = SPLISTB(pb, s);
    const double mult = m(r, k);
    for (std::int32_t pa = SPFIRSTA(k, s); pa <= SPLASTA(k, s); ++pa) {
      const std::int32_t h = SPLISTA(pa, s);
      double& target = m(r, h);
      const double before = target;
      target -= mult * m(k, h);
      if (h == r && std::fabs(target) < 1e-14 * std::fabs(before)) SMALLPIV(r, s) = true;
    }
  }
}

// Reload of rows k .. nb of the working matrix of a subsystem held on its
// pattern: the marks of GMMAP copied into GMXMAP and GMX = -GM where marked,
// 0 elsewhere; in the columns of the extra unknowns the values are cleared
// and the marks kept.
void reload_held(MatrixStore& m, std::int32_t k, std::int32_t nb) {
  m.compact();
  const std::int32_t* cp = m.colptr();
  const std::int32_t* ri = m.rowind();
  const double* gm = m.gm();
  const MapByte* gmmap = m.gmmap();
  double* gmx = m.gmx();
  MapByte* gmxmap = m.gmxmap();
  const std::int32_t first = k - 1;
  for (std::int32_t c = 0; c < m.order(); ++c) {
    std::int32_t p = cp[c];
    const std::int32_t end = cp[c + 1];
    while (p < end && ri[p] < first) ++p;
    if (c < nb) {
      for (; p < end && ri[p] < nb; ++p) {
        gmxmap[p] = gmmap[p];
        gmx[p] = present(gmmap[p]) ? -gm[p] : 0.0;
      }
    } else {
      for (; p < end && ri[p] < nb; ++p) gmx[p] = 0.0;
    }
  }
}

// Sum of the entries of the working matrix in rows and columns 1 .. nb,
// column by column.
double grounding_sum(const GmView& gmx, std::int32_t nb) {
  double sum = 0.0;
  if (MatrixStore* m = gmx.store()) {
    m->compact();
    const std::int32_t* cp = m->colptr();
    const std::int32_t* ri = m->rowind();
    const double* x = m->gmx();
    for (std::int32_t c = 0; c < nb; ++c)
      for (std::int32_t p = cp[c]; p < cp[c + 1] && ri[p] < nb; ++p) sum += x[p];
    return sum;
  }
  for (std::int32_t j = 1; j <= nb; ++j)
    for (std::int32_t i = 1; i <= nb; ++i) sum += gmx(i, j);
  return sum;
}

[[noreturn]] void zero_pivot(std::int32_t p, std::int32_t s) {
  ZERODIAG(p, s);
  ABORTRUN(kName, 0);
}

// Dense elimination in place, rows k .. n.
void numeric(std::int32_t s, std::int32_t k, std::int32_t n, const GmView& m) {
  if (k >= 2) update_row(s, k, m);
  for (std::int32_t p = k; p <= n - 1; ++p) {
    if (std::fabs(m(p, p)) < 1e-20) zero_pivot(p, s);
    const double inv = 1.0 / m(p, p);
    m(p, p) = inv;
    for (std::int32_t pa = SPFIRSTA(p, s); pa <= SPLASTA(p, s); ++pa) m(p, SPLISTA(pa, s)) *= inv;
    update_row(s, p + 1, m);
  }
  if (std::fabs(m(n, n)) < 1e-20) zero_pivot(n, s);
  m(n, n) = 1.0 / m(n, n);
}

}  // namespace

void ITRIANG(const std::int32_t& S) {
  const std::int32_t s = S;
  const GmView gmx = GETGMX(s);
  const GmView gm = GETGM(s);
  const MapView gmmap = GETGMMAP(s);
  const MapView gmxmap = GETGMXMAP(s);

  if (ISFIRSTSTEP) {
    if (IDEALSS(s)) MXINV(s) = 1;
    for (long long i = 1; i <= SMALLPIV.ubound(1); ++i) SMALLPIV(i, s) = false;
  }

  const std::int32_t nb = NBUS(s);
  if (nb >= MXINV(s)) {
    if (MXINV(s) < 1) {
      POSTWARN(0, 0, 1, "Possible error in a user model, check Non-standard messages");
      console_free("WARNING: Zero or negative MXINV by a user model");
      console_free("Model is used in subsystem:", s);
      console_free("Correct this problem to increase simulation speed!");
      MXINV(s) = 1;
    }
    if (IDEALSS(s)) {
      IDLMXINV(s);
      if (NFACTOR(s) == 0 && ISFIRSTRUN) console_free("Subsystem", s, " has ideal branches");
    }
    const std::int32_t k = MXINV(s);
    const std::int64_t rows = nb - k + 1;

    // What the sparse solver remembers of the working map is checked anew
    // by the reload below, or forgotten.
    if (USEKLU(s)) sparse::forget_pattern_check(s);

    // Map reload, rows k .. nb (fill marks of these rows are dropped), and
    // value reload of these rows.
    const bool dense_reload = ISFIRSTSTEP || !(USEKLU(s) && MNACOUNT(s) == 0);
    if (MatrixStore* held = gmx.store()) {
      reload_held(*held, k, nb);
    } else if (dense_reload) {
      for (std::int32_t j = 1; j <= nb; ++j)
        std::memcpy(&gmxmap(k, j), &gmmap(k, j), static_cast<std::size_t>(rows));
      for (std::int32_t j = 1; j <= gmx.cols(); ++j) std::fill_n(&gmx(k, j), rows, 0.0);
      for (std::int32_t j = 1; j <= nb; ++j)
        for (std::int32_t i = k; i <= nb; ++i)
          if (present(gmmap(i, j))) gmx(i, j) = -gm(i, j);
    } else {
      // The sparse solver reloads the values at the map's positions and
      // checks them against its stored pattern, column by column as each
      // is copied.
      sparse::reload_rows(s, nb, k, gmx.data(), gmx.ld(), gm.data(), gm.ld(), gmmap.data(), gmmap.ld(),
                          gmxmap.data(), gmxmap.ld());
    }
    for (std::int32_t i = k; i <= nb; ++i) gmx(i, i) = gm(i, i) + GNORTON(i, s);

    // Switched branches.
    for (std::int32_t q = 1; q <= NSWITCH(s); ++q) {
      const std::int32_t b = SWLIST(q, s);
      const double g = GEQ(b, s);
      const std::int32_t a = IEF(b, s);
      const std::int32_t z = IET(b, s);
      if (a != 0 && z != 0 && a != z) {
        if (a >= k) {
          gmx(a, a) += g;
          gmx(a, z) -= g;
        }
        if (z >= k) {
          gmx(z, z) += g;
          gmx(z, a) -= g;
        }
      } else {
        const std::int32_t x = a != 0 ? a : z;
        if (x != 0 && x >= k) gmx(x, x) += g;
      }
    }

    if (MNACOUNT(s) >= 1) MNA_PROCESS(s);
    if (IDEALSS(s)) IDLSRC(s);
    // Those may change the working map.
    if (USEKLU(s) && (MNACOUNT(s) >= 1 || IDEALSS(s))) sparse::forget_pattern_check(s);

    // A subsystem without any path to ground.
    if (CURSTEP == 0 && MNACOUNT(s) == 0) {
      const double sum = grounding_sum(gmx, nb);
      if (std::fabs(sum) <= 1e-8) {
        POSTMSG(0, 0, 2, 2, "Ungrounded subsystem " + std::to_string(s));
        POSTMSG(0, 0, 2, -1, ". It may be due an open switch in the ground path.");
        ABORTRUN(kName, 0);
      }
    }

    const std::int32_t n = USE_MANA ? MNASIZE(s) : nb;
    if (USEKLU(s) || gmx.store()) {
      // The solution refactorises from MXINV and resets it.
      CHATFLAG(s) = true;
      NFACTOR(s) += 1;
    } else {
      if (NFACTOR(s) == 0 || IDEALSS(s)) symbolic(s, n, gmxmap);
      numeric(s, k, n, gmx);
      MXINV(s) = n + 1;
      CHATFLAG(s) = true;
      NFACTOR(s) += 1;
    }
  }

  if (ISLASTSTEP) {
    for (std::int32_t i = 1; i <= nb; ++i) {
      if (SMALLPIV(i, s)) {
        SMALLDIAG(0, s);
        break;
      }
    }
  }
}

void SMALLDIAG(const std::int32_t& /*IGNORED*/, const std::int32_t& S) {
  const std::int32_t s = S;
  POSTMSG(0, 0, 1, 4, "A very small diagonal was encountered ");
  POSTMSG(0, 0, 1, 0, "during the triangularization of the circuit ");
  POSTMSG(0, 0, 1, 0, "conductance matrix. The simulation results can be ");
  POSTMSG(0, 0, 1, -1, "incorrect due to numerically ill-conditioned matrices.");
  console_free(stars());
  console_free("A very small diagonal was encountered");
  console_free("For subsystem ", s, ", this occurred at nodes:");
  for (std::int32_t i = 1; i <= NBUS(s); ++i)
    if (SMALLPIV(i, s)) console_free(i);
  common_advice();
}

void ZERODIAG(const std::int32_t& R, const std::int32_t& S) {
  if (R < 1) {
    SMALLDIAG(0, S);
    return;
  }
  POSTMSG(0, 0, 2, 6, "Singularity (a zero diagonal) encountered");
  POSTMSG(0, 0, 2, 0, " during the triangularization of the circuit");
  POSTMSG(0, 0, 2, 0, " conductance matrix. This occured at node ");
  POSTMSG(0, 0, 2, 0, std::to_string(R) + " in subsystem " + std::to_string(S));
  POSTMSG(0, 0, 2, 0, ". The simulation cannot be completed due to ");
  POSTMSG(0, 0, 2, -1, "numerically ill-conditioned matrices.");
  console_free(stars());
  common_advice();
}

}  // namespace kalvo
