// The saturating core in the step: the winding voltages integrated into the
// wound-limb fluxes, the other branches of the magnetic circuit found from
// the B-H curve, and the compensation current that the saturating core
// carries beyond the linear winding model in the network.
#include <cmath>
#include <cstdio>
#include <vector>

#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s4.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "transformers/transformers.hpp"

namespace kalvo {

namespace {

// A curve column holds at most this many points; from the third point on, a non-positive value
// ends the curve sooner.
constexpr std::int32_t kCurvePoints = 10;
// STOR words that CORE_FLUX_OUT takes: the most branches of a configuration.
constexpr std::int32_t kFluxOutSlots = 19;

// One warned flag per transformer, indexed by itf directly. Until reset_singular_warnings sizes
// it, TFSAT_STEP posts no warning.
std::vector<char> g_singular_warned;

// The segment of the curve of transformer itf that holds the value x of the
// column `along` (B for CORE_MMF, H for CORE_FLUX): slope g, and the point
// (x0, y0) where it starts, in the column's own units. Returns the flag s.
struct Segment {
  std::int32_t s = 0;
  double g = 0.0;   // dB/dH
  double b0 = 0.0;  // B of the segment's first point
  double h0 = 0.0;  // H of the segment's first point
};

// Gives s = 0 and the origin line of slope B(1)/H(1) when x lies below the first point or the
// curve has a single point. Otherwise it gives the segment ending at the first point above x,
// extending the last segment when there is none. With B = 1.0, 1.5, 1.7, 0 and H = 100, 500, 2000,
// 0: x = 1.6 gives hi = 3, g = 0.2/1500, b0 = 1.5, h0 = 500; x = 1.8 stops at ending point 4 and
// also uses hi = 3.
template <class Column>
Segment find_segment(std::int32_t itf, double x, Column along) {
  const auto B = [&](std::int32_t k) { return TSBH1(k, itf); };
  const auto H = [&](std::int32_t k) { return TSBH2(k, itf); };
  Segment seg;
  if (along(1) > x || !(along(2) > 0.0)) {
    seg.s = 0;
    seg.g = B(1) / H(1);
    return seg;
  }
  std::int32_t k = 2;
  for (; k <= kCurvePoints; ++k) {
    if (k >= 3 && !(along(k) > 0.0)) break;
    if (along(k) > x) break;
  }
  // Not found (a point that ends the curve, or past the last point): the
  // last segment is extended.
  const std::int32_t hi = (k <= kCurvePoints && along(k) > x) ? k : k - 1;
  seg.s = 1;
  seg.g = (B(hi) - B(hi - 1)) / (H(hi) - H(hi - 1));
  seg.b0 = B(hi - 1);
  seg.h0 = H(hi - 1);
  return seg;
}

}  // namespace

namespace transformers {

// Sizes the flags for transformers 0..ntrafos and clears them, so each transformer may warn once
// more.
void reset_singular_warnings(std::int32_t ntrafos) {
  g_singular_warned.assign(static_cast<std::size_t>(ntrafos > 0 ? ntrafos + 1 : 1), 0);
}

void stop_not_a_transformer(const char* routine, std::int32_t itf) {
  char text[160];
  std::snprintf(text, sizeof text, "%s: transformer number %d is not one of the case's transformers (1 to %d).",
                routine, static_cast<int>(itf), static_cast<int>(NTRAFOS));
  POSTMSG(MSGID1, MSGID2, 2, 1, text);
  ABORTRUN(routine, 0);
}

bool singular_warned(std::int32_t itf) {
  return itf >= 0 && static_cast<std::size_t>(itf) < g_singular_warned.size() &&
         g_singular_warned[static_cast<std::size_t>(itf)] != 0;
}

}  // namespace transformers

// Without a curve (TSINT5 not 1) the branch is linear with permeance AREA TSREAL3 / LEN. Otherwise
// H is found on the curve from |B| and the sign of B is restored. P is the secant PHI / F, or, at
// zero mmf, the segment slope times AREA / LEN, so it stays finite.
void CORE_MMF(const std::int32_t& ITF, const double& PHI, double& F, std::int32_t& S, const double& AREA,
              const double& LEN, double& P) {
  const std::int32_t itf = ITF;
  if (TSINT5(itf) != 1) {
    P = AREA * TSREAL3(itf) / LEN;
    F = PHI / P;
    S = 0;
    return;
  }
  const double b = PHI / AREA;
  const double beta = std::fabs(b);
  const Segment seg = find_segment(itf, beta, [itf](std::int32_t k) { return TSBH1(k, itf); });
  const double h = seg.s == 0 ? beta / seg.g : seg.h0 + (beta - seg.b0) / seg.g;
  S = seg.s;
  F = b > 0.0 ? LEN * h : -LEN * h;
  P = F != 0.0 ? PHI / F : seg.g * AREA / LEN;
}

// Inverse of CORE_MMF: the curve is searched by |H|, and the flux takes the sign of F.
void CORE_FLUX(const std::int32_t& ITF, const double& F, double& PHI, std::int32_t& S, const double& AREA,
               const double& LEN, double& P) {
  const std::int32_t itf = ITF;
  if (TSINT5(itf) != 1) {
    P = AREA * TSREAL3(itf) / LEN;
    PHI = F * P;
    S = 0;
    return;
  }
  const double h = F / LEN;
  const double eta = std::fabs(h);
  const Segment seg = find_segment(itf, eta, [itf](std::int32_t k) { return TSBH2(k, itf); });
  const double beta = seg.s == 0 ? eta * seg.g : seg.b0 + (eta - seg.h0) * seg.g;
  S = seg.s;
  PHI = h > 0.0 ? AREA * beta : -AREA * beta;
  P = F != 0.0 ? PHI / F : seg.g * AREA / LEN;
}

// Once per step for a saturating transformer: integrates winding voltages into wound-limb fluxes,
// derives the other branch fluxes, then sets TFCURSAT to the reduced circuit's current less the
// linear model's, or to 0. TSSEGB, TSSEGI and TSWVAL carry the last step's fluxes, segments and
// voltages and are replaced at the end.
void TFSAT_STEP(const std::int32_t& SS, const std::int32_t& ITF) {
  const std::int32_t ss = SS;
  const std::int32_t itf = ITF;
  if (TFSAT(itf) != 1) return;
  const std::int32_t nw = TFNWDG(itf);
  const std::int32_t nb = TSINT3(itf);
  const std::int32_t code = TSINT2(itf);
  // The input admits only the configurations' shapes; anything else has no
  // circuit to solve.
  const CoreShape shape = core_shape(code);
  // A shape no configuration has still shifts TFCURSAT into TFCURSATOLD and zeroes it.
  if (nw != shape.windings || nb != shape.branches || nw < 1) {
    for (std::int32_t w = 1; w <= nw; ++w) {
      TFCURSATOLD(w, itf) = TFCURSAT(w, itf);
      TFCURSAT(w, itf) = 0.0;
    }
    return;
  }
  const double dt = DELT;

  Vec23 phi{}, F{}, P{}, N{}, v{}, i{};
  std::array<std::int32_t, CORE_MAXBR + 1> s{};  // s[b], b = 1 .. nb

  // TSSEGA keeps the last step's fluxes before TSSEGB is overwritten at the end.
  for (std::int32_t b = 1; b <= CORE_MAXBR; ++b) TSSEGA(b, itf) = TSSEGB(b, itf);
  for (std::int32_t w = 1; w <= nw; ++w) {
    at23(N, w) = TSWDG5(w, itf);
    TFCURSATOLD(w, itf) = TFCURSAT(w, itf);
  }
  for (std::int32_t w = 1; w <= nw; ++w) {
    const std::int32_t f = TFNODEF(w, itf);
    const std::int32_t t = TFNODET(w, itf);
    const double vf = f != 0 ? VNODE(f, ss) : 0.0;
    const double vt = t != 0 ? VNODE(t, ss) : 0.0;
    at23(v, w) = vf - vt;
    // The last step's total winding current: the linear part plus the compensation then injected.
    at23(i, w) = TFCURLIN(w, itf) + TFCURSAT(w, itf);
  }
  for (std::int32_t w = 1; w <= nw; ++w) at23(P, nw + w) = TSWDG4(w, itf);

  const double limb_area = TSREAL9(itf), limb_len = TSREAL8(itf);
  const double yoke_area = TSREAL7(itf), yoke_len = TSREAL6(itf);
  const auto yoke = [&](std::int32_t b) {
    CORE_MMF(itf, at23(phi, b), at23(F, b), s[static_cast<std::size_t>(b)], yoke_area, yoke_len, at23(P, b));
  };
  const auto yoke_flux = [&](std::int32_t b) {
    CORE_FLUX(itf, at23(F, b), at23(phi, b), s[static_cast<std::size_t>(b)], yoke_area, yoke_len, at23(P, b));
  };

  // Wound limbs (flux by the trapezoidal rule) and their leakage paths.
  for (std::int32_t w = 1; w <= nw; ++w) {
    // Trapezoidal rule: the last flux plus dt/N times the mean of this step's voltage and the last
    // step's (TSWVAL).
    at23(phi, w) = TSSEGB(w, itf) + (dt / (2.0 * at23(N, w))) * 1000.0 * (at23(v, w) + TSWVAL(w, itf));
    CORE_MMF(itf, at23(phi, w), at23(F, w), s[static_cast<std::size_t>(w)], limb_area, limb_len, at23(P, w));
    // Each leakage path takes the winding's N i term less the limb's mmf drop F, times its fixed
    // permeance; it stays linear, so s = 0.
    at23(phi, nw + w) = (at23(N, w) * 1000.0 * at23(i, w) - at23(F, w)) * at23(P, nw + w);
    s[static_cast<std::size_t>(nw + w)] = 0;
  }

  // The configuration's further branches.
  const auto phase_mmf = [&](std::int32_t p) {
    // Mmf of phase p's two windings less both limb drops, as seen by the further paths of that
    // phase in cases 1 and 2.
    return 1000.0 * (at23(N, 2 * p - 1) * at23(i, 2 * p - 1) + at23(N, 2 * p) * at23(i, 2 * p)) -
           at23(F, 2 * p - 1) - at23(F, 2 * p);
  };
  switch (code) {
    case 0:
      for (std::int32_t p = 1; p <= 3; ++p) {
        // With nw = 6, branch 6 + 2p - 1 is the leakage path of winding 2p - 1.
        at23(phi, 12 + p) = at23(phi, 2 * p - 1) - at23(phi, 6 + 2 * p - 1);
        yoke(12 + p);
      }
      break;
    case 1: {
      const double air = TSREAL2(itf);
      for (std::int32_t p = 1; p <= 3; ++p) {
        at23(P, 14 + p) = air;
        s[static_cast<std::size_t>(14 + p)] = 0;
        // The linear air paths take the phase mmf times TSREAL2; the two yokes then follow from
        // flux balance at phases 1 and 3.
        at23(phi, 14 + p) = phase_mmf(p) * air;
      }
      at23(phi, 13) = at23(phi, 1) - at23(phi, 7) - at23(phi, 15);
      at23(phi, 14) = at23(phi, 5) - at23(phi, 11) - at23(phi, 17);
      yoke(13);
      yoke(14);
      break;
    }
    case 2: {
      const double q1 = phase_mmf(1), q2 = phase_mmf(2), q3 = phase_mmf(3);
      // Outer limbs 15 and 17 follow the curve with area TSREAL5 and length TSREAL4. The yokes
      // follow from mmf differences, and the air paths from flux balance, linear with s = 0 and
      // permeance TSREAL2.
      CORE_FLUX(itf, q1, at23(phi, 15), s[15], TSREAL5(itf), TSREAL4(itf), at23(P, 15));
      CORE_FLUX(itf, q3, at23(phi, 17), s[17], TSREAL5(itf), TSREAL4(itf), at23(P, 17));
      at23(F, 13) = q1 - q2;
      at23(F, 14) = q3 - q2;
      yoke_flux(13);
      yoke_flux(14);
      at23(phi, 16) = at23(phi, 3) - at23(phi, 9) + at23(phi, 13) + at23(phi, 14);
      at23(phi, 18) = at23(phi, 1) - at23(phi, 7) - at23(phi, 13) - at23(phi, 15);
      at23(phi, 19) = at23(phi, 5) - at23(phi, 11) - at23(phi, 14) - at23(phi, 17);
      for (std::int32_t b : {16, 18, 19}) {
        s[static_cast<std::size_t>(b)] = 0;
        at23(P, b) = TSREAL2(itf);
      }
      break;
    }
    case 3:
      // On single-limb cores the yoke is branch 2 nw + 1 and takes winding 1's limb flux less its
      // leakage flux at branch nw + 1.
      at23(phi, 5) = at23(phi, 1) - at23(phi, 3);
      yoke(5);
      break;
    case 4:
      at23(phi, 7) = at23(phi, 1) - at23(phi, 4);
      yoke(7);
      break;
    case 5:
      at23(phi, 9) = at23(phi, 1) - at23(phi, 5);
      yoke(9);
      break;
    default:
      break;
  }

  // What the linear winding model predicts for the coming step.
  Vec23 z{}, a{}, c{};
  // z = 2 N phi / dt + v (with the same scale as the integration), and a = Y z and c = Y v with
  // this transformer's linear admittance TFYMAT.
  for (std::int32_t w = 1; w <= nw; ++w)
    at23(z, w) = 2.0 * at23(N, w) * at23(phi, w) / (dt * 1000.0) + at23(v, w);
  for (std::int32_t w = 1; w <= nw; ++w) {
    double sa = 0.0, sc = 0.0;
    for (std::int32_t k = 1; k <= nw; ++k) {
      sa += TFYMAT(w, k, itf) * at23(z, k);
      sc += TFYMAT(w, k, itf) * at23(v, k);
    }
    at23(a, w) = sa;
    at23(c, w) = sc;
  }

  bool on_segment = false;
  // Any branch that changed segment since the last step sets CHATFLAG for the subsystem; any
  // branch off the origin line asks for compensation.
  for (std::int32_t b = 1; b <= nb; ++b) {
    const std::int32_t sb = s[static_cast<std::size_t>(b)];
    if (sb != TSSEGI(b, itf)) CHATFLAG(ss) = true;
    if (sb == 1) on_segment = true;
  }

  bool compensated = false;
  // Only when TSINT1 is 1: the circuit reduced with this step's permeances gives GA v + IH, less
  // the linear model's c + a, times TSREAL1. Per winding, GA v + IH = 5, c = 2, a = 1 and TSREAL1
  // = 1 give 2.
  if (on_segment && TSINT1(itf) == 1) {
    Mat23 GA{};
    Vec23 IH{}, d{};
    const bool singular = CORE_REDUCE(P, N, v, phi, nw, nb, GA, IH, code);
    if (!singular) {
      MATVEC23(nw, nw, GA, v, d);
      bool finite = true;
      for (std::int32_t w = 1; w <= nw; ++w) {
        const double x = (at23(d, w) + at23(IH, w) - at23(c, w) - at23(a, w)) * TSREAL1(itf);
        finite = finite && std::isfinite(x);
        TFCURSAT(w, itf) = x;
      }
      compensated = finite;
    }
    // A singular circuit or a non-finite current warns once per transformer until the flags are
    // reset.
    if (!compensated && itf >= 0 && static_cast<std::size_t>(itf) < g_singular_warned.size() &&
        g_singular_warned[static_cast<std::size_t>(itf)] == 0) {
      g_singular_warned[static_cast<std::size_t>(itf)] = 1;
      char text[160];
      std::snprintf(text, sizeof text,
                    "Saturation of transformer %d: its magnetic circuit is singular at this operating point;"
                    " no compensation current.",
                    static_cast<int>(itf));
      POSTWARN(0, 0, 1, text);
    }
  }
  // Also clears currents a failed pass has partly written.
  if (!compensated)
    for (std::int32_t w = 1; w <= nw; ++w) TFCURSAT(w, itf) = 0.0;

  // State for the next step.
  for (std::int32_t w = 1; w <= nw; ++w) {
    TSWVALOLD(w, itf) = TSWVAL(w, itf);
    TSWVAL(w, itf) = at23(v, w);
  }
  for (std::int32_t b = 1; b <= nb; ++b) {
    TSSEGB(b, itf) = at23(phi, b);
    TSSEGI(b, itf) = s[static_cast<std::size_t>(b)];
  }
}

// Takes 19 STOR words and writes the first nb stored branch fluxes, with nb capped at 19; the
// later words are not written here.
void CORE_FLUX_OUT(const std::int32_t& ITF) {
  const std::int32_t itf = ITF;
  if (itf < 1 || itf > NTRAFOS) transformers::stop_not_a_transformer("CORE_FLUX_OUT", itf);
  double* out = stor_take<StorFamily::STOR>(kFluxOutSlots);
  const std::int32_t nb = TSINT3(itf) < kFluxOutSlots ? TSINT3(itf) : kFluxOutSlots;
  for (std::int32_t b = 1; b <= nb; ++b) out[b - 1] = TSSEGB(b, itf);
}

}  // namespace kalvo
