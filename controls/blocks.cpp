#include "controls/blocks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/step_instants.hpp"

namespace kalvo {

namespace {

// Below this a time constant is taken as zero.
constexpr double kTiny = 1e-20;

// The old-style slice of k slots at NEXC: s[0] is slot 1.
inline double* stor_slots(std::int32_t k) { return stor_slice<StorFamily::STOR>(k); }

// Exact one-step response factor of a lag of time constant T.
inline double lag_factor(double T) { return std::abs(T) < kTiny ? 1.0 : 1.0 - std::exp(-DELT / T); }

// The limited trapezoidal integral of INTEGRATOR_LIM and PI_CTRL on their
// three slots: DELT/2 x/T of the last step, the output, DELT/2.
enum IntegratorSlot { kIntLastRate, kIntOut, kIntHalfStep };

double integrate_limited(double* s, double Y0, double LO, double HI, double T, double X) {
  const double tt = std::abs(T) < kTiny ? 1.0 : T;
  double d;
  double e;
  if (ISINITSTEP) {
    s[kIntHalfStep] = 0.5 * DELT;
    d = s[kIntHalfStep] * X / tt;
    e = Y0;
  } else {
    d = X * s[kIntHalfStep] / tt;
    e = s[kIntOut] + s[kIntLastRate] + d;
  }
  s[kIntLastRate] = d;
  const double y = std::max(LO, std::min(HI, e));
  s[kIntOut] = y;
  return y;
}

}  // namespace

double LIMITER(const double& LO, const double& HI, const double& X) {
  if (X > HI) return HI;
  return std::max(LO, X);
}

double REAL_POLE(const double& G, const double& T, const double& X) {
  enum Slot { kLastGap, kOut };  // G x - y of the last step; y
  double* s = stor_slots(kRealPoleSlots);
  const double u = G * X;
  if (ISINITSTEP) {
    s[kLastGap] = 0.0;
    s[kOut] = u;
  }
  double y;
  if (!steps_above(std::abs(T) / DELT, 5.0)) {
    y = s[kOut] + (u - s[kOut]) * lag_factor(T);
  } else {
    const double a = 0.5 * DELT / T;
    y = ((s[kLastGap] + u) * a + s[kOut]) / (1.0 + a);
  }
  s[kLastGap] = u - y;
  s[kOut] = y;
  NEXC += kRealPoleSlots;
  return y;
}

double WASHOUT(const double& T, const double& X) {
  enum Slot { kLag, kLastOut };  // lag state; x - lag of the last step
  double* s = stor_slots(kWashoutSlots);
  if (ISINITSTEP) {
    s[kLag] = X;
    s[kLastOut] = 0.0;
  }
  double y;
  if (!steps_above(std::abs(T) / DELT, 5.0)) {
    y = s[kLag] + (X - s[kLag]) * lag_factor(T);
  } else {
    const double a = 0.5 * DELT / T;
    y = (s[kLag] + a * (s[kLastOut] + X)) / (1.0 + a);
  }
  s[kLag] = y;
  s[kLastOut] = X - y;
  NEXC += kWashoutSlots;
  return X - y;
}

double LEAD_LAG(const double& T1, const double& T2, const double& A, const double& B) {
  enum Slot { kRate, kLag };  // rate of the lag state; lag state z
  double* s = stor_slots(kLeadLagSlots);
  const double u = A * B;
  if (ISINITSTEP) {
    s[kRate] = 0.0;
    s[kLag] = std::abs(T2) >= kTiny ? u * (1.0 - T1 / T2) : u;
  }
  double y;
  if (steps_above(std::abs(T2) / DELT, 5.0)) {
    const double r = T1 / T2;
    const double d = (u - s[kLag] - r * u) / T2;
    y = s[kLag] + r * u;
    s[kLag] = s[kLag] + 0.5 * DELT * (s[kRate] + d);
    s[kRate] = d;
  } else if (std::abs(T2) < kTiny) {
    y = u + (u - s[kLag]) * T1 / DELT;
    s[kRate] = u;
    s[kLag] = u;
  } else {
    const double r = T1 / T2;
    const double e = std::exp(-DELT / T2);
    const double v = (1.0 - r) * u;
    const double z = s[kLag] + (v - s[kLag]) * (1.0 - e);
    y = z + u * T1 / T2;
    s[kLag] = z;
    s[kRate] = (v - z) / T2;
  }
  NEXC += kLeadLagSlots;
  return y;
}

double DERIV(const double& A, const double& B) {
  double* s = stor_slots(kDerivSlots);  // the product at the last step
  const double p = A * B;
  if (ISINITSTEP) s[0] = p;
  const double y = (p - s[0]) / DELT;
  s[0] = p;
  NEXC += kDerivSlots;
  return y;
}

double INTEGRATOR_LIM(const double& Y0, const double& LO, const double& HI, const double& T,
                      const double& X) {
  double* s = stor_slots(kIntegratorLimSlots);
  const double y = integrate_limited(s, Y0, LO, HI, T, X);
  NEXC += kIntegratorLimSlots;
  return y;
}

double PI_CTRL(const double& KP, const double& T, const double& LO, const double& HI, const double& Y0,
               const double& X) {
  double* s = stor_slots(kPiCtrlSlots);
  if (ISINITSTEP) std::fill(s, s + kPiCtrlSlots, 0.0);
  const double integral = integrate_limited(s, Y0, LO, HI, T, X);
  const double sum = KP * X + integral;
  NEXC += kPiCtrlSlots;
  return sum > HI ? HI : std::max(LO, sum);
}

double FILTER2(const std::int32_t& MODE, const double& G, const double& ZETA, const double& W,
               const double& X) {
  // Band-pass state two steps back; band-pass state; low-pass state;
  // low-pass state two steps back; effective damping.
  enum Slot { kBandOld, kBand, kLow, kLowOld, kDamping };
  double* s = stor_slots(kFilter2Slots);
  const double w = std::abs(W);
  if (ISINITSTEP) {
    s[kBandOld] = 0.0;
    s[kBand] = 0.0;
    s[kLowOld] = 0.0;
    s[kLow] = G * X;
    const double z = std::abs(ZETA) > 1.0 ? 0.5 / std::abs(ZETA) : ZETA;
    s[kDamping] = DELT * w + z;
  }
  const double bp = s[kBand];
  const double lp = s[kLow];
  const double hp = G * X - 2.0 * s[kDamping] * bp - lp;
  // Two-step backward differences with the derivatives of the previous
  // states; these seven-digit factors are the filter's definition.
  const double bp_new = 1.333333 * bp - 0.3333333 * s[kBandOld] + 0.6666667 * DELT * w * hp;
  const double lp_new = 1.333333 * lp - 0.333333 * s[kLowOld] + 0.6666667 * DELT * w * bp;
  double y;
  switch (MODE) {
    case 2: y = bp; break;
    case 3: y = hp; break;
    case 4: y = bp + lp; break;
    case 5: y = lp + hp; break;
    case 6: y = bp + hp; break;
    case 7: y = lp - bp; break;
    case 8: y = lp - hp; break;
    case 9: y = bp - hp; break;
    default: y = lp; break;
  }
  s[kBandOld] = bp;
  s[kLowOld] = lp;
  s[kBand] = bp_new;
  s[kLow] = lp_new;
  NEXC += kFilter2Slots;
  return y;
}

namespace {

// The rate-limit rule: x when it lies within the step's rise and fall of
// the previous output, else the previous output moved by the limit.
inline double rate_limited(double prev, double rise_step, double fall_step, double X) {
  const double d = X - prev;
  if (d < 0.0) return fall_step >= std::abs(d) ? X : prev - fall_step;
  return d <= rise_step ? X : prev + rise_step;
}

}  // namespace

double RATE_LIMIT(const double& RISE, const double& FALL, const double& X) {
  enum Slot { kRise, kFall, kOut };  // rise per step; fall per step; output
  double* s = stor_slots(kRateLimitSlots);
  if (ISINITSTEP) {
    s[kRise] = RISE * DELT;
    s[kFall] = FALL * DELT;
    s[kOut] = X;
  }
  const double y = rate_limited(s[kOut], s[kRise], s[kFall], X);
  s[kOut] = y;
  NEXC += kRateLimitSlots;
  return y;
}

void RATE_LIMITF(const double& RISE, const double& FALL, const double& X, double& Y) {
  double* out = stor_slice<StorFamily::STORF>(kRateLimitfWords);
  const double prev = ISINITSTEP ? X : *out;
  const double y = rate_limited(prev, std::abs(RISE) * DELT, std::abs(FALL) * DELT, X);
  *out = y;
  Y = y;
  NSTORF += kRateLimitfWords;
}

double SAMPLE_HOLD(const double& T, const double& X) {
  enum Slot { kSince, kHeld };  // time since the last sample + DELT/2; held value
  double* s = stor_slots(kSampleHoldSlots);
  if (ISINITSTEP) {
    s[kSince] = 0.5 * DELT;
    s[kHeld] = X;
  } else {
    s[kSince] = s[kSince] + DELT;
  }
  if (s[kSince] > T) {
    s[kSince] = 0.5 * DELT;
    s[kHeld] = X;
  }
  NEXC += kSampleHoldSlots;
  return s[kHeld];
}

double PULSE_TIMER(const double& DELAY, const double& WIDTH, const double& A, const double& B,
                   const double& OFF, const double& ON) {
  enum Slot { kStart, kEnd, kArmed };  // pulse start; pulse end; armed flag
  double* s = stor_slots(kPulseTimerSlots);
  NEXC += kPulseTimerSlots;
  // At most two rounds: arming sets a start and end that the second round
  // answers in its first two tests.
  for (int round = 0; round < 2; ++round) {
    if (time_before(s[kStart])) return OFF;
    if (time_before(s[kEnd])) {
      s[kEnd] = s[kStart] + WIDTH;
      return ON;
    }
    if (A > B) {
      s[kArmed] = 0.0;
      return OFF;
    }
    if (s[kArmed] > 0.5) {
      s[kEnd] = s[kStart] + WIDTH;
      return ON;
    }
    s[kArmed] = 1.0;
    s[kStart] = TIME + DELAY;
    s[kEnd] = s[kStart] + WIDTH;
  }
  // Armed on the second round as well (a start and end not beyond TIME):
  // the pulse is running.
  return ON;
}

double INTERP2(const double& X, const double& X1, const double& Y1, const double& X2, const double& Y2) {
  if (X1 >= X) return Y1;
  if (X < X2 && std::abs(X2 - X1) > kTiny) return Y1 + (Y2 - Y1) * (X - X1) / (X2 - X1);
  return Y2;
}

double TABLE_INTERP(const std::int32_t& N, const double* XS, const double* YS, const double& X) {
  if (N <= 0) return 0.0;
  if (N == 1) return YS[0];
  // Segment i joins points i and i + 1 (from 0 here); the last one serves
  // beyond the table's end.
  std::int32_t i = 0;
  while (i < N - 2 && X > XS[i + 1]) ++i;
  const double dx = XS[i + 1] - XS[i];
  if (dx < kTiny) return YS[i];
  return YS[i] + (X - XS[i]) * (YS[i + 1] - YS[i]) / dx;
}

void COMPARE(const std::int32_t& MODE, const double& A, const double& B, std::int32_t& FLAG) {
  bool holds = false;
  switch (MODE) {
    case 1: holds = A < B; break;
    case 2: holds = A <= B; break;
    case 3: holds = A > B; break;
    case 4: holds = A >= B; break;
    default: break;
  }
  FLAG = holds ? 1 : 0;
}

double HARM_DIST(const std::int32_t& N, const std::int32_t& PERCENT, const double* M, double* R) {
  if (N < 1 || std::abs(M[0]) < kTiny) return 0.0;
  const double scale = PERCENT >= 1 ? 100.0 : 1.0;
  R[0] = 1.0;
  double sum = 0.0;
  for (std::int32_t i = 1; i < N; ++i) {
    R[i] = M[i] / M[0];
    sum += R[i] * R[i];
  }
  for (std::int32_t i = 0; i < N; ++i) R[i] *= scale;
  return std::sqrt(sum) * scale;
}

std::int32_t SAME_STATE(const std::int32_t& A, const std::int32_t& B) {
  return ((A > 0 && B > 0) || (A == 0 && B == 0)) ? 1 : 0;
}

std::int32_t MAX_PROD(const std::int32_t& A, const std::int32_t& B, const std::int32_t& C,
                      const std::int32_t& D) {
  // Products formed in 64 bits; a result beyond the 32-bit range is held at
  // its limit rather than wrapped.
  const std::int64_t p = std::max(static_cast<std::int64_t>(A) * B, static_cast<std::int64_t>(C) * D);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(p, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

}  // namespace kalvo
