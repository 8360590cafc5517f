/*
 * Measures phase angles in three ways. PHASEDIFF times the minima of the absolute values of a
 * signal and of a reference sinusoid, and turns their time gap into radians once both have a fresh
 * minimum. PHASE1 and PHASE3 advance a reference angle by 2πF DELT per step and project the input
 * onto it as two orthogonal components. smoothed_angle then smooths both components through
 * TFF_POLE and returns their atan2, and the STORF words are taken before those filter slices.
 */
#include "controls/meters_phase.hpp"

#include <cmath>

#include "controls/meter_support.hpp"
#include "controls/transfer_functions.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"

namespace kalvo {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.570796326794896;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kInvSqrt3 = 0.577350269189626;

// Minimum detection on one absolute value: PREV the previous value, RISING
// the rising flag, AT the time of the latest minimum, USED its event flag.
void track_minimum(double v, double threshold, double& prev, double& rising, double& at, double& used) {
  // Values above the threshold leave the flags alone, so only dips toward zero are tracked; prev
  // is updated either way.
  if (!(v > threshold)) {
    if (rising > 0.5) {
      // A fall re-arms detection; the first rise after a fall marks a minimum, stamped with this
      // TIME, and clears its used flag.
      if (v < prev) rising = 0.0;
    } else if (v > prev) {
      rising = 1.0;
      at = TIME;
      used = 0.0;
    }
  }
  prev = v;
}

// Smooths U and V, then the angle atan2(u, v) (0 when both are near 0).
double smoothed_angle(std::int32_t deg, double u, double v, double T) {
  // Each call takes its own slots in turn, so u must always be filtered before v.
  const double su = TFF_POLE(0, 1, 0, 1.0, T, u, 0.0, 0.0, 0.0);
  const double sv = TFF_POLE(0, 1, 0, 1.0, T, v, 0.0, 0.0, 0.0);
  double out = 0.0;
  // When both components are near 0, the angle is 0 instead of an arbitrary atan2 result.
  if (std::abs(su) > 1e-10 || std::abs(sv) > 1e-10) out = std::atan2(su, sv);
  if (deg == 1) out *= kRadToDeg;
  return out;
}

// Subtracts at most one turn, which suffices while 2πF DELT stays below 2π.
inline double wrap_once(double a) { return a > kTwoPi ? a - kTwoPi : a; }

}  // namespace

double PHASEDIFF(const double& X, const double& PHI, const double& W, const double& AMP) {
  enum Slot { kSigPrev, kRefPrev, kThreshold, kRefRising, kRefAt, kRefUsed, kSigRising, kSigAt, kSigUsed, kOut };
  double* s = stor_take<StorFamily::STOR>(kPhaseDiffSlots);
  if (ISINITSTEP) {
    // Both used flags start at 1, so no output appears until each signal has passed a fresh
    // minimum.
    s[kSigPrev] = AMP;
    s[kRefPrev] = AMP;
    s[kThreshold] = 0.2 * AMP;
    s[kRefRising] = 1.0;
    s[kRefAt] = 0.0;
    s[kRefUsed] = 1.0;
    s[kSigRising] = 1.0;
    s[kSigAt] = 0.0;
    s[kSigUsed] = 1.0;
    s[kOut] = 0.0;
  }
  const double r = std::abs(AMP * std::sin(0.017453292519943 * PHI + TIME * W));
  track_minimum(r, s[kThreshold], s[kRefPrev], s[kRefRising], s[kRefAt], s[kRefUsed]);
  track_minimum(std::abs(X), s[kThreshold], s[kSigPrev], s[kSigRising], s[kSigAt], s[kSigUsed]);
  // The output updates only when both used flags are 0, that is, both have had a new minimum since
  // the last update; the gap times W is in radians.
  if (!(s[kRefUsed] + s[kSigUsed] > 0.5)) {
    s[kRefUsed] = 1.0;
    s[kSigUsed] = 1.0;
    s[kOut] = (s[kRefAt] - s[kSigAt]) * W;
  }
  return s[kOut];
}

void PHASE1(const std::int32_t& DEG, const std::int32_t& MODE, const double& X, const double& T, const double& F,
            double& OUT) {
  enum Word { kQuadFactor, kAngle, kPrevIn };
  if (ISINITSTEP && !(F > 0.0)) meters::data_error("PHASE1", "PHASE1: the frequency must be above 0");
  double* f = stor_take<StorFamily::STORF>(kPhase1Words);
  double a;
  if (ISINITSTEP) {
    // For X = sin(2πF t) the step difference is about 2πF DELT cos, so this factor makes q a
    // quadrature copy at the amplitude of m.
    f[kQuadFactor] = 1.0 / (kTwoPi * F * DELT);
    // The start angle is half a step back to match the mid-step mean m; MODE 1 turns it a further
    // quarter turn.
    a = -(0.5 * DELT * kTwoPi) * F;
    if (MODE == 1) a -= kHalfPi;
  } else {
    a = f[kAngle] + kTwoPi * F * DELT;
  }
  a = wrap_once(a);
  const double m = (X + f[kPrevIn]) * 0.5;
  const double q = (X - f[kPrevIn]) * f[kQuadFactor];
  const double sa = std::sin(a), ca = std::cos(a);
  const double u = -m * sa - q * ca;
  const double v = m * ca - q * sa;
  OUT = smoothed_angle(DEG, u, v, T);
  f[kAngle] = a;
  f[kPrevIn] = X;
}

void PHASE3(const std::int32_t& DEG, const std::int32_t& MODE, const double& VA, const double& VB,
            const double& VC, const double& T, const double& F, double& OUT) {
  double* f = stor_take<StorFamily::STORF>(kPhase3Words);
  double a;
  if (ISINITSTEP) {
    // There is no half-step offset here, since the three phases are used as they stand.
    a = MODE == 1 ? -kHalfPi : 0.0;
  } else {
    a = f[0] + kTwoPi * F * DELT;
  }
  a = wrap_once(a);
  f[0] = a;
  const double c1 = std::cos(a), c2 = std::cos(a - 2.094395102393195), c3 = std::cos(a + kHalfPi),
               c4 = std::cos(a - 0.523598775598299);
  // qa and qb give quadrature phase values built from the other phases, so no differentiation is
  // needed.
  const double qa = (VC - VB) * kInvSqrt3, qb = (VA - VC) * kInvSqrt3;
  const double u = c3 * VA + c4 * VB - (c3 + c4) * VC - c1 * qa - c2 * qb - (c1 + c2) * (qa + qb);
  const double v = c1 * VA + c2 * VB - (c1 + c2) * VC + c3 * qa + c4 * qb + (qa + qb) * (c3 + c4);
  OUT = smoothed_angle(DEG, u, v, T);
}

}  // namespace kalvo
