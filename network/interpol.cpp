// Switching-instant interpolation: the instant, inside the interval just
// solved, at which each monitored switch meets its criterion.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/nint.hpp"
#include "controls/accessors.hpp"
#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "network/switching.hpp"

namespace kalvo {

// The fraction of the step at which a value moving linearly from A to B reaches T, clamped to 0 ..
// 1. Example: A 0, B 4, T 1 give 0.25. Ends within 1e-10 of each other give 1.
double CROSSFRAC(const double& A, const double& B, const double& T) {
  if (std::fabs(A - B) <= 1e-10) return 1.0;
  return std::clamp((A - T) / (A - B), 0.0, 1.0);
}

// Interpolates d at F. F moves by 2G(d - T) only when d is above T on a falling difference or
// below T on a rising one. Example: d0 2, d1 0, F 0.5, T 0.5, G 0.1 give d 1 and F 0.6. F is
// floored at 1e-4.
void FRACREFINE(double& F, const double& G, const double& A0, const double& A1, const double& B0,
                const double& B1, const double& T) {
  const double d0 = A0 - B0;
  const double d1 = A1 - B1;
  const double d = d0 + F * (d1 - d0);
  if ((d0 > d1 && d > T) || (d0 <= d1 && d < T)) F += 2.0 * G * (d - T);
  if (F < 1e-4) F = 1e-4;
}

namespace {

constexpr double kMargin = 1e-10;
// Above every real fraction, so std::min in INTERPOL always prefers an actual crossing.
constexpr double kNone = 1.5;

// Crossing of R in either direction.
double crossing(double o, double n, double r) {
  // The half-open tests count reaching r on the way up only once r is passed, and on the way down
  // once r is met.
  if ((o <= r && r < n) || (n < r && r <= o)) return CROSSFRAC(o, n, r);
  return kNone;
}

// Segment j of |x| in the breakpoints B(1 .. n+1) starting after position
// BASE (B(k) = STOR(BASE + k)); n - 1 when none holds it.
std::int32_t arrester_segment(std::int32_t base, std::int32_t n, double x) {
  const double a = std::fabs(x);
  for (std::int32_t j = 0; j < n; ++j)
    if (STOR(base + j + 1) <= a && a < STOR(base + j + 2)) return j;
  return n - 1;
}

// n, p and the signed present segment m are read rounded from EOFF, GOFF and SWREF; breakpoints
// start after p + 2n. Old and new segments get the sign of their voltage, and the old one snaps to
// m when vo sits on a bound of m. A move to another segment, with vn off both bounds, yields the
// crossing of the boundary toward it. EON receives +1, -1 or 0.
double arrester(std::int32_t s, std::int32_t b, double vo, double vn) {
  const std::int32_t n = nint(EOFF(b, s));
  const std::int32_t p = nint(GOFF(b, s));
  const std::int32_t m = nint(SWREF(b, s));
  const std::int32_t base = p + 2 * n;
  double up;
  double lo;
  if (m == 0) {
    up = STOR(base + 2);
    lo = -STOR(base + 2);
  } else {
    up = STOR(base + std::abs(m) + 2);
    lo = STOR(base + std::abs(m) + 1);
    if (m < 0) {
      up = -up;
      lo = -lo;
    }
  }
  // A voltage of exactly 0 counts as positive.
  const std::int32_t sigma = vo < 0.0 ? -1 : 1;
  std::int32_t mo = arrester_segment(base, n, vo) * sigma;
  if (mo != m && (std::fabs(vo - up) <= kMargin || std::fabs(vo - lo) <= kMargin)) mo = m;
  std::int32_t mn = arrester_segment(base, n, vn);
  if (vn < 0.0) mn = -mn;
  double f = kNone;
  double dir = 0.0;
  if (!(std::fabs(vn - up) <= kMargin || std::fabs(vn - lo) <= kMargin || mn == mo)) {
    const std::int32_t x = base + std::abs(mo);
    double thr;
    if (mo == 0) {
      dir = mn > 0 ? 1.0 : -1.0;
      thr = mn > 0 ? STOR(x + 2) : -STOR(x + 2);
    } else if (mn > mo) {
      dir = 1.0;
      thr = sigma == 1 ? STOR(x + 2) : -STOR(x + 1);
    } else {
      dir = -1.0;
      thr = sigma == 1 ? STOR(x + 1) : -STOR(x + 2);
    }
    f = CROSSFRAC(vo, vn, thr);
  }
  EON(b, s) = dir;
  return f;
}

double multi_segment(std::int32_t s, std::int32_t b, double io_own, double in_own, double frac,
                     const Logical& atstart, const Logical& instep) {
  // Reads table position t, segment count, present segment m, the last direction (at r + 3) and
  // branch c from RTCI. The current of c is added to both currents, and the test follows arrester,
  // with a tolerance of 1% of RTCF(t + 1).
  const std::int32_t r = -THISBR(b, s);
  const std::int32_t t = RTCI(r);
  const std::int32_t nseg = RTCI(r + 1);
  const std::int32_t m = RTCI(r + 2);
  const std::int32_t c = RTCI(r + 4);
  const double io = io_own + CBR(c, s);
  const double in = in_own + BRCUR_SOLN(s, c, frac, atstart, instep);
  const std::int32_t sigma = io < 0.0 ? -1 : 1;
  const std::int32_t am = std::abs(m);
  // The top segment has no upper breakpoint, so 1e6 times its lower one stands in.
  double up = am == nseg - 1 ? 1e6 * RTCF(t + am) : RTCF(t + am + 1);
  double lo = RTCF(t + am);
  if (m < 0) {
    up = -up;
    lo = -lo;
  }
  std::int32_t mn = nseg - 1;
  const double ain = std::fabs(in);
  for (std::int32_t j = 0; j < nseg; ++j)
    if (RTCF(t + j) <= ain && ain < RTCF(t + j + 1)) {
      mn = j;
      break;
    }
  if (in < 0.0) mn = -mn;
  const double tol = 0.01 * RTCF(t + 1);
  double f = kNone;
  std::int32_t dir = 0;
  if (!(std::fabs(in - up) <= tol || std::fabs(in - lo) <= tol || mn == m)) {
    const std::int32_t x = t + am;
    double thr;
    if (m == 0) {
      dir = mn > 0 ? 1 : -1;
      thr = mn > 0 ? RTCF(x + 1) : -RTCF(x + 1);
    } else if (mn > m) {
      dir = 1;
      thr = sigma == 1 ? RTCF(x + 1) : -RTCF(x);
    } else {
      dir = -1;
      thr = sigma == 1 ? RTCF(x) : -RTCF(x + 1);
    }
    f = CROSSFRAC(io, in, thr);
    // Moving outward from the outermost segment gives no switch.
    if (m * dir == nseg - 1) {
      f = kNone;
      dir = 0;
    } else if (f < 0.001 && (CURSTEP + frac) - RTCF(t + 3 * nseg + 1) < 0.001 && dir == -RTCI(r + 3) &&
               dir != 0) {
      f = kNone;
      dir = 0;
    }
  }
  RTCI(r + 3) = dir;
  return f;
}

}  // namespace

// Stores SWFRAC for each monitored switch. FRACMIN is the smallest fraction, and FRACADV the
// largest one below FRACMIN + 1e-4. Example: 0.30, 0.30005 and 0.6 give FRACMIN 0.30 and FRACADV
// 0.30005. No crossing leaves both at 1.5.
void INTERPOL(const std::int32_t& S, const double& FRAC, double& FRACMIN, double& FRACADV,
              const Logical& ATSTART, const Logical& INSTEP) {
  const std::int32_t s = S;
  if (NSWITCH(s) < 1) {
    FRACMIN = FRACADV = kNone;
    return;
  }
  double minimum = kNone;
  for (std::int32_t j = 1; j <= NSWITCH(s); ++j) {
    const std::int32_t b = SWLIST(j, s);
    if (!SWMON(b)) continue;
    // Set before the current routines below are called for this switch.
    NSTORIREC = THISBR(b, s);
    SWFRAC(b, s) = kNone;
    double f = kNone;
    const std::int32_t code = IORV(b, s);
    const double r = SWREF(b, s);
    const std::int32_t a = IEF(b, s);
    const std::int32_t c = IET(b, s);
    double vo;
    double vn;
    if (c == 0) {
      vo = VNODE(a, s);
      vn = VNODENEW(a);
    } else if (a == 0) {
      vo = -VNODE(c, s);
      vn = -VNODENEW(c);
    } else {
      vo = VNODE(a, s) - VNODE(c, s);
      vn = VNODENEW(a) - VNODENEW(c);
    }
    const double io = CBR(b, s);
    double in = 0.0;
    const std::int32_t acode = std::abs(code);
    // Codes 2 and 13 take an ideal branch's current from IDLCUR. Other codes except 0, 5, 6 and 8
    // read BRCUR_SOLN; those four leave in at 0.
    const bool current_code = acode == 2 || acode == 13;
    if (current_code && IDEALBR(b, s)) {
      const double one = 1.0;
      const Logical last = false;
      IDLCUR(s, one, b, in, last, INSTEP);
    } else if (acode != 0 && acode != 6 && acode != 5 && acode != 8) {
      in = BRCUR_SOLN(s, b, FRAC, ATSTART, INSTEP);
    }
    switch (code) {
      case 2:
      case -2:
        f = crossing(io, in, r);
        break;
      case 13:
        // One-way tests: the new value must pass r by kMargin. If the old one already had, the
        // fraction is 0. Codes -13, 3, -3 and 4 mirror this on the current, voltage or |voltage|.
        if (in > r + kMargin) f = io <= r + kMargin ? CROSSFRAC(io, in, r) : 0.0;
        break;
      case -13:
        if (in < r - kMargin) f = io >= r - kMargin ? CROSSFRAC(io, in, r) : 0.0;
        break;
      case 10:
      case -10:
        f = crossing(vo, vn, r);
        break;
      case 3:
        if (vn > r + kMargin) f = vo <= r + kMargin ? CROSSFRAC(vo, vn, r) : 0.0;
        break;
      case -3:
        if (vn < r - kMargin) f = vo >= r - kMargin ? CROSSFRAC(vo, vn, r) : 0.0;
        break;
      case 4: {
        const double ar = std::fabs(r);
        if (std::fabs(vn) > ar + kMargin)
          f = std::fabs(vo) > ar + kMargin ? 0.0 : CROSSFRAC(std::fabs(vo), std::fabs(vn), ar);
        break;
      }
      case 8:
      case -8:
        // Here r is a time. Example: TINTERP 1.0, DELT 0.1, r 1.03 give 0.3. It is skipped in a
        // step pass.
        if (!INSTEP && TINTERP < r && r <= TIME) f = (r - TINTERP) / DELT;
        break;
      case 5:
      case -5:
        f = arrester(s, b, vo, vn);
        break;
      case 15:
      case -15:
        f = multi_segment(s, b, io, in, FRAC, ATSTART, INSTEP);
        break;
      default:
        break;
    }
    // Every monitored switch, even one with no crossing, keeps a fraction of at least 1e-4.
    if (f < 1e-4) f = 1e-4;
    SWFRAC(b, s) = f;
    minimum = std::min(minimum, f);
  }
  FRACMIN = minimum;
  FRACADV = minimum;
  for (std::int32_t j = 1; j <= NSWITCH(s); ++j) {
    const std::int32_t b = SWLIST(j, s);
    if (!SWMON(b)) continue;
    const double f = SWFRAC(b, s);
    if (f < FRACMIN + 1e-4 && f > FRACADV) FRACADV = f;
  }
  // No fraction at or below 1 means no switch advances.
  if (FRACADV > 1.0) FRACADV = kNone;
}

}  // namespace kalvo
