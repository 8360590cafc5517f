// The magnetic equivalent circuit of a modelled core and its reduction to
// the windings.
//
// Branches 1..nw are the wound limbs of windings 1..nw, nw+1..2nw their
// leakage paths; yokes, outer limbs and air paths follow by configuration.
// Magnetic nodes are 1..nw and the reference node 0. With the incidence
// matrix A (+1 at the branch's from-node, -1 at its to-node) and the branch
// permeances C, the branch permeance matrix M = C - C A'(A C A')^-1 A C maps
// branch magnetomotive forces to branch fluxes; the winding inductance
// matrix is L = N M_ww N over the wound-limb block.
#include <cmath>

#include "include/s0.hpp"
#include "include/s4.hpp"
#include "transformers/transformers.hpp"

namespace kalvo {

namespace {

constexpr double kTiny = 1e-20;

struct Branch {
  std::int32_t from;
  std::int32_t to;
};

// The branches after the leakage paths, by configuration (from, to).
struct Config {
  std::int32_t windings;
  std::int32_t branches;
  std::int32_t extra;  // branches after the 2 nw wound limbs and leakage paths
  Branch tail[7];
};

// Codes 0 to 2: three phases p with nodes 2p-1, 2p; codes 3 to 5: one limb
// with 2, 3 or 4 windings stacked.
constexpr Config kConfigs[6] = {
    {6, 15, 3, {{0, 1}, {0, 3}, {0, 5}}},
    {6, 17, 5, {{3, 1}, {3, 5}, {0, 1}, {0, 3}, {0, 5}}},
    {6, 19, 7, {{3, 1}, {3, 5}, {0, 1}, {0, 3}, {0, 5}, {0, 1}, {0, 5}}},
    {2, 5, 1, {{0, 1}}},
    {3, 7, 1, {{0, 1}}},
    {4, 9, 1, {{0, 1}}},
};

// Wound limbs and leakage paths: three-phase cores pair the windings per
// phase; single-limb cores chain them from node 1 down to the reference.
Branch wound_limb(std::int32_t code, std::int32_t nw, std::int32_t w) {
  if (code <= 2) {
    const std::int32_t p = (w + 1) / 2;
    return (w % 2 == 1) ? Branch{2 * p - 1, 2 * p} : Branch{2 * p, 0};
  }
  return {w, w < nw ? w + 1 : 0};
}
Branch leakage_path(std::int32_t code, std::int32_t nw, std::int32_t w) {
  const Branch limb = wound_limb(code, nw, w);
  return {limb.to, limb.from};
}

void incidence(std::int32_t code, std::int32_t nw, std::int32_t nb, Mat23& A) {
  if (code < 0 || code > 5) return;
  const Config& c = kConfigs[code];
  if (nw != c.windings || nb != c.branches) return;
  const auto put = [&](std::int32_t b, Branch br) {
    if (br.from != 0) at23(A, br.from, b) = 1.0;
    if (br.to != 0) at23(A, br.to, b) = -1.0;
  };
  for (std::int32_t w = 1; w <= nw; ++w) {
    put(w, wound_limb(code, nw, w));
    put(nw + w, leakage_path(code, nw, w));
  }
  for (std::int32_t e = 0; e < c.extra; ++e) put(2 * nw + 1 + e, c.tail[e]);
}

// True when the leading n x n block of A is singular to working precision:
// an elimination in MATINV23's pivot order meets a pivot below 1e-12 times
// the largest diagonal magnitude (a circuit that rounding keeps just off
// singular gives no usable inverse either).
bool near_singular(const Mat23& A, std::int32_t n) {
  Mat23 w = A;
  double scale = 0.0;
  for (std::int32_t k = 1; k <= n; ++k) scale = std::fmax(scale, std::fabs(at23(w, k, k)));
  if (!(scale > 0.0) || !std::isfinite(scale)) return true;
  for (std::int32_t k = 1; k <= n; ++k) {
    const double p = at23(w, k, k);
    if (!(std::fabs(p) >= 1e-12 * scale)) return true;
    for (std::int32_t j = k + 1; j <= n; ++j) {
      const double f = at23(w, j, k) / p;
      for (std::int32_t i = k + 1; i <= n; ++i) at23(w, j, i) -= f * at23(w, k, i);
    }
  }
  return false;
}

}  // namespace

CoreShape core_shape(std::int32_t CODE) {
  if (CODE < 0 || CODE > 5) return {};
  return {kConfigs[CODE].windings, kConfigs[CODE].branches};
}

void MATMUL23(std::int32_t M, std::int32_t K, std::int32_t, std::int32_t N, const Mat23& X, const Mat23& Y,
              Mat23& Z) {
  for (std::int32_t j = 1; j <= N; ++j)
    for (std::int32_t i = 1; i <= M; ++i) {
      double s = 0.0;
      for (std::int32_t k = 1; k <= K; ++k) s += at23(X, i, k) * at23(Y, k, j);
      at23(Z, i, j) = s;
    }
}

void MATVEC23(std::int32_t N, std::int32_t M, const Mat23& A, const Vec23& X, Vec23& Y) {
  for (std::int32_t i = 1; i <= N; ++i) {
    double s = 0.0;
    for (std::int32_t k = 1; k <= M; ++k) s += at23(A, i, k) * at23(X, k);
    at23(Y, i) = s;
  }
}

void MATINV23(Mat23& A, std::int32_t N, Logical& STATUS) {
  STATUS = false;
  if (N < 1) return;
  if (N == 1) {
    const double p = at23(A, 1, 1);
    if (!std::isfinite(p) || std::fabs(p) < kTiny) {
      STATUS = true;
      return;
    }
    at23(A, 1, 1) = 1.0 / p;
    return;
  }
  for (std::int32_t k = 1; k <= N; ++k) {
    const double p = at23(A, k, k);
    if (!std::isfinite(p) || std::fabs(p) < kTiny) {
      STATUS = true;
      continue;
    }
    const double c = 1.0 / p;
    at23(A, k, k) = c;
    for (std::int32_t j = 1; j <= N; ++j) {
      if (j == k) continue;
      at23(A, j, k) *= c;
      const double ajk = at23(A, j, k);
      if (std::fabs(ajk) < kTiny) continue;
      for (std::int32_t i = 1; i <= N; ++i) {
        if (i == k) continue;
        at23(A, j, i) -= ajk * at23(A, k, i);
      }
    }
    for (std::int32_t i = 1; i <= N; ++i) {
      if (i == k) continue;
      at23(A, k, i) *= -c;
    }
  }
}

bool CORE_REDUCE(const Vec23& P, const Vec23& NT, const Vec23& V, const Vec23& PHI, std::int32_t NW,
                 std::int32_t NB, Mat23& GA, Vec23& IH, std::int32_t CODE) {
  const std::int32_t nw = NW;
  const std::int32_t nb = NB;
  GA.fill(0.0);
  IH.fill(0.0);
  if (nw < 1 || nb < 1 || nw > CORE_MAXBR || nb > CORE_MAXBR) return true;
  Mat23 A{}, At{}, C{}, Nd{}, Ni{}, D{}, E{};
  incidence(CODE, nw, nb, A);
  for (std::int32_t b = 1; b <= nb; ++b)
    for (std::int32_t i = 1; i <= nw; ++i) at23(At, b, i) = at23(A, i, b);
  for (std::int32_t b = 1; b <= nb; ++b) at23(C, b, b) = at23(P, b);
  for (std::int32_t w = 1; w <= nw; ++w) {
    at23(Nd, w, w) = at23(NT, w);
    at23(Ni, w, w) = 1.0 / at23(NT, w);
  }

  // Nodal permeance matrix E = A C A' and its inverse.
  MATMUL23(nb, nb, nb, nw, C, At, D);
  MATMUL23(nw, nb, nb, nw, A, D, E);
  bool singular = near_singular(E, nw);
  Logical skipped = false;
  MATINV23(E, nw, skipped);
  singular = singular || static_cast<bool>(skipped);
  // E = A'(A C A')^-1 A, then D = (C - C E C) Nd = M Nd.
  MATMUL23(nw, nw, nw, nb, E, A, D);
  MATMUL23(nb, nw, nw, nb, At, D, E);
  MATMUL23(nb, nb, nb, nb, C, E, D);
  MATMUL23(nb, nb, nb, nb, D, C, E);
  MATMUL23(nb, nb, nb, nb, E, Nd, D);
  for (std::int32_t j = 1; j <= nb; ++j)
    for (std::int32_t i = 1; i <= nb; ++i) at23(D, i, j) = -at23(D, i, j);
  for (std::int32_t i = 1; i <= nb; ++i) at23(D, i, i) = at23(D, i, i) + at23(C, i, i) * at23(Nd, i, i);

  // (M_ww Nd)^-1 = Ni M_ww^-1; GA = (DELT/2) Ni M_ww^-1 Ni.
  singular = singular || near_singular(D, nw);
  MATINV23(D, nw, skipped);
  singular = singular || static_cast<bool>(skipped);
  MATMUL23(nw, nw, nw, nw, D, Ni, GA);
  const double dt = DELT;
  for (std::int32_t j = 1; j <= nw; ++j)
    for (std::int32_t i = 1; i <= nw; ++i) at23(GA, i, j) = at23(GA, i, j) * (0.5 * dt);

  // Winding currents of the wound-limb fluxes advanced by half a step.
  Vec23 u{};
  for (std::int32_t m = 1; m <= nw; ++m)
    at23(u, m) = 500.0 * dt * at23(Ni, m, m) * at23(V, m) + at23(PHI, m);
  for (std::int32_t m = 1; m <= nw; ++m) {
    double s = 0.0;
    for (std::int32_t j = 1; j <= nw; ++j) s += at23(D, m, j) * at23(u, j);
    at23(IH, m) = s * 0.001;
  }
  return singular;
}

bool CORE_SETUP(const std::int32_t& ITF, Array<double, 2>& GAM) {
  const std::int32_t itf = ITF;
  const std::int32_t nw = TFNWDG(itf);
  const std::int32_t code = TSINT2(itf);
  const std::int32_t nb = TSINT3(itf);
  if (nw < 1 || nw > CORE_MAXBR || nb < 1 || nb > CORE_MAXBR) return true;
  Vec23 P{}, NT{}, V{}, PHI{};
  const double mu = TSREAL3(itf);
  const double limb = TSREAL9(itf) / TSREAL8(itf) * mu;
  const double yoke = TSREAL7(itf) / TSREAL6(itf) * mu;
  const double outer = code == 2 ? TSREAL5(itf) / TSREAL4(itf) * mu : 0.0;
  const double air = TSREAL2(itf);
  for (std::int32_t w = 1; w <= nw; ++w) {
    at23(P, w) = limb;
    at23(P, nw + w) = TSWDG4(w, itf);
    at23(NT, w) = TSWDG5(w, itf);
  }
  switch (code) {
    case 0:
      for (std::int32_t b : {13, 14, 15}) at23(P, b) = yoke;
      break;
    case 1:
      for (std::int32_t b : {13, 14}) at23(P, b) = yoke;
      for (std::int32_t b : {15, 16, 17}) at23(P, b) = air;
      break;
    case 2:
      for (std::int32_t b : {13, 14}) at23(P, b) = yoke;
      for (std::int32_t b : {15, 17}) at23(P, b) = outer;
      for (std::int32_t b : {16, 18, 19}) at23(P, b) = air;
      break;
    case 3:
      at23(P, 5) = yoke;
      break;
    case 4:
      at23(P, 7) = yoke;
      break;
    case 5:
      at23(P, 9) = yoke;
      break;
    default:
      break;
  }
  Mat23 GA{};
  Vec23 IH{};
  const bool singular = CORE_REDUCE(P, NT, V, PHI, nw, nb, GA, IH, code);
  const double dt = DELT;
  for (std::int32_t j = 1; j <= nw; ++j)
    for (std::int32_t i = 1; i <= nw; ++i) GAM(i, j) = 2.0 * at23(GA, i, j) / dt;
  if (singular) return true;
  for (std::int32_t j = 1; j <= nw; ++j)
    for (std::int32_t i = 1; i <= nw; ++i)
      if (!std::isfinite(GAM(i, j))) return true;
  return false;
}

}  // namespace kalvo
