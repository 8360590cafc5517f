/*
 * Runs every loop through one pipeline: project scales the phase voltages by 1/V into alpha-beta
 * components and then into d-q components on the current angle, and an arc-sine or arc-tangent of
 * those gives the error. A proportional-integral law then adds to the nominal angular frequency,
 * the result is clamped to a band, and the clamped frequency advances the angle, which is reduced
 * by 2pi once it reaches 2pi. PLL_ASIN and the arc-tangent forms keep angle, integral and 1/V in a
 * three-slot STOR slice. PLL_RUN reads 1/V and the nominal frequency from the RTCF slice filled by
 * PLL_CHK, and keeps its angle and integral in STORF.
 */
#include "controls/pll.hpp"

#include <algorithm>
#include <cmath>

#include "controls/blocks.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/messages.hpp"
#include "run/step_instants.hpp"

namespace kalvo {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kToHz = 0.159154943091895;
constexpr double kRadToDeg = 57.29577951308232;
// Scalings of the two-axis transform.
constexpr double kAlphaAsin = 0.816496580927726;
constexpr double kBetaAsin = 0.707106781186547;
constexpr double kAlphaAtan = 1.414213562373095 * 0.577350269189626;
constexpr double kBetaAtan = 0.707106781186548;

// The projections of the voltage vector on the angle theta.
struct Projection {
  // The arc-tangent forms take atan2(d, q), so their error is zero when d is zero and q is
  // positive.
  double alpha, beta, d, q;
};

Projection project(double va, double vb, double vc, double inv_v, double theta, double ka, double kb) {
  Projection p;
  // Example: va 1 with vb and vc both -0.5 gives alpha 1.5 ka inv_v and beta 0; at theta 0 all of
  // it lands in d and q is 0.
  p.alpha = (va - 0.5 * (vb + vc)) * ka * inv_v;
  p.beta = (vb - vc) * kb * inv_v;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  p.d = c * p.alpha + s * p.beta;
  p.q = s * p.alpha - c * p.beta;
  return p;
}

// Arc-tangent error less the offset; -offset when both projections are
// below their thresholds.
inline double atan_error(const Projection& p, double offset, double d_small, double q_small) {
  // When both components are below their thresholds, the angle of the vector is not taken, and
  // only the offset remains as error.
  if (std::abs(p.d) < d_small && std::abs(p.q) < q_small) return 0.0 - offset;
  return std::atan2(p.d, p.q) - offset;
}

// The lock period's direct correction of the angle.
inline double locked(double theta, double eps) {
  theta += eps;
  // One 2pi correction each way brings the sum back into range. Example: theta 6.2 and eps 0.2
  // give 6.4, which becomes about 0.117.
  if (theta <= 0.0) theta += kTwoPi;
  if (theta >= kTwoPi) theta -= kTwoPi;
  return theta;
}

enum PllSlot { kAngle, kIntegral, kInvV };

// 1/V of the forms that take V directly: a V of zero would make every
// later value undefined, so it is warned about and taken as 1, as PLL_CHK
// takes it.
double inverse_base(double v) {
  // The test is on |v|, so a negative V is kept and flips the sign of the projections; PLL_CHK
  // instead replaces every V up to 1e-20.
  if (std::abs(v) > 1e-20) return 1.0 / v;
  POSTWARN(MSGID1, MSGID2, 1, "Phase-locked loop: the voltage magnitude must not be zero; 1.0 is used");
  return 1.0;
}

// PLL_ATAN_WIDE and PLL_ATAN: band LO..HI of w0, Vd threshold D_SMALL.
double atan_pll(const double& VA, const double& VB, const double& VC, const double& KP, const double& KI,
                const double& V, const double& F0, const double& OFFSET, const double& TLOCK, double& THETA,
                double& ERR, double& F, double lo, double hi, double d_small) {
  double* s = stor_take<StorFamily::STOR>(kPllSlots);
  // 1/V is taken on the initialising step only and reused from the slot afterwards, so a V that
  // changes later has no effect.
  if (ISINITSTEP) s[kInvV] = inverse_base(V);
  const double w0 = kTwoPi * F0;
  double theta = s[kAngle];
  THETA = theta;
  const Projection p = project(VA, VB, VC, s[kInvV], theta, kAlphaAtan, kBetaAtan);
  // The q threshold is fixed at 1e-6; the d threshold comes from the caller, 1.0 for the wide form
  // and 1e-6 for the narrow one.
  const double eps = atan_error(p, OFFSET, d_small, 1e-6);
  if (time_not_passed(TLOCK)) theta = locked(theta, eps);
  // The integral advances by DELT times the error at every step, before the frequency is limited.
  s[kIntegral] += DELT * eps;
  double w = KI * s[kIntegral] + w0 + KP * eps;
  ERR = eps * kRadToDeg;
  w = LIMITER(lo * w0, hi * w0, w);
  // The clamped frequency advances the angle, which is both output in THETA and kept for the next
  // step's projection.
  theta += DELT * w;
  if (theta >= kTwoPi) theta -= kTwoPi;
  THETA = theta;
  s[kAngle] = theta;
  F = w * kToHz;
  return theta;
}

}  // namespace

double PLL_ASIN(const double& VA, const double& VB, const double& VC, const double& KP, const double& KI,
                const double& V, const double& F0, double& F, double& THETA, double& ERR) {
  double* s = stor_take<StorFamily::STOR>(kPllSlots);
  const double w0 = kTwoPi * F0;
  if (ISINITSTEP) {
    s[kInvV] = inverse_base(V);
    s[kAngle] = -w0 * DELT;
  }
  double theta = s[kAngle];
  THETA = theta;
  const Projection p = project(VA, VB, VC, s[kInvV], theta, kAlphaAsin, kBetaAsin);
  const double eps =
      std::abs(p.d) >= 1e-10 ? std::asin(p.d / std::max(p.alpha * p.alpha + p.beta * p.beta, std::abs(p.d))) : 0.0;
  ERR = eps * kRadToDeg;
  // The asin value serves ERR only; the integral and the proportional term act on Vd itself.
  s[kIntegral] += DELT * p.d;
  const double w = LIMITER(0.8 * w0, 1.2 * w0, KI * s[kIntegral] + w0 + KP * p.d);
  theta += w * DELT;
  if (theta >= kTwoPi) theta -= kTwoPi;
  THETA = theta;
  s[kAngle] = theta;
  F = w * kToHz;
  return F;
}

double PLL_ATAN_WIDE(const double& VA, const double& VB, const double& VC, const double& KP, const double& KI,
                     const double& V, const double& F0, const double& OFFSET, const double& TLOCK, double& THETA,
                     double& ERR, double& F) {
  return atan_pll(VA, VB, VC, KP, KI, V, F0, OFFSET, TLOCK, THETA, ERR, F, 0.5, 1.5, 1.0);
}

double PLL_ATAN(const double& VA, const double& VB, const double& VC, const double& KP, const double& KI,
                const double& V, const double& F0, const double& OFFSET, const double& TLOCK, double& THETA,
                double& ERR, double& F) {
  return atan_pll(VA, VB, VC, KP, KI, V, F0, OFFSET, TLOCK, THETA, ERR, F, 0.8, 1.2, 1e-6);
}

void PLL_CHK(const double& V, const double& F0) {
  double* c = stor_take<StorFamily::RTCF>(kPllConstants);
  // Unlike inverse_base, this gives no warning and takes every V up to 1e-20, negative ones
  // included, as 1.
  c[0] = V <= 1e-20 ? 1.0 : 1.0 / V;
  c[1] = kTwoPi * F0;
}

void PLL_RUN(const double& VA, const double& VB, const double& VC, const double& KP, const double& KI,
             const double& OFFSET, const double& TLOCK, const double& UPPER, const double& LOWER, double& THETA,
             double& ERR, double& F) {
  double upper = UPPER;
  double lower = LOWER;
  // Written as a negation so that a NaN boundary also fails the test and is replaced.
  if (!(upper > 1.0)) {
    POSTWARN(MSGID1, MSGID2, 1, "Upper tracking boundary must be greater than 1.0");
    upper = 1.2;
  }
  if (!(lower < 1.0) || !(lower > 0.0)) {
    POSTWARN(MSGID1, MSGID2, 1, "Lower tracking boundary must be positive, but smaller than 1.0");
    lower = 0.8;
  }
  // c[0] and c[1] are the 1/V and nominal angular frequency that PLL_CHK stored; f[0] is the angle
  // the previous call advanced to.
  const double* c = stor_take<StorFamily::RTCF>(kPllConstants);
  double* f = stor_take<StorFamily::STORF>(kPllRunWords);  // angle of the next step; integral
  const double w0 = c[1];
  THETA = f[0];
  const Projection p = project(VA, VB, VC, c[0], THETA, kAlphaAtan, kBetaAtan);
  // Thresholds of 1e-32 on both axes: the error falls back to -OFFSET only for a practically zero
  // vector.
  const double eps = atan_error(p, OFFSET, 1e-32, 1e-32);
  if (time_not_passed(TLOCK)) THETA = locked(THETA, eps);
  f[1] += DELT * eps;
  double w = KI * f[1] + w0 + KP * eps;
  ERR = eps * kRadToDeg;
  w = LIMITER(lower * w0, upper * w0, w);
  // The reduction is applied to this step's angle, so f[0] may hold up to one step beyond 2pi
  // until the next call reduces it.
  if (THETA >= kTwoPi) THETA -= kTwoPi;
  f[0] = THETA + DELT * w;
  F = w * kToHz;
}

}  // namespace kalvo
