#pragma once
// The basic control primitives that the case's control systems and the
// meters, phase-locked loops, transfer-function blocks and the compensator
// build on: a limiter, first-order blocks, a derivative, a limited
// integrator, a PI block, a second-order state-variable filter, rate
// limiters, a sample-and-hold, a pulse timer and a few stateless functions.
//
// Blocks with memory take a fixed slice of STOR at NEXC (slot 1 is
// STOR(NEXC + 1)) and add its length to NEXC before they return;
// RATE_LIMITF takes one STORF word at NSTORF. They set their slots on the
// first step of a run from the data files (ISINITSTEP); PULSE_TIMER relies
// on the zeroed storage instead. Argument orders and slice lengths are what
// the callers in this library and the generated case code rely on.

#include <cstdint>

namespace kalvo {

// STOR slots taken by each block with memory (RATE_LIMITF: STORF words).
inline constexpr std::int32_t kRealPoleSlots = 2;
inline constexpr std::int32_t kWashoutSlots = 2;
inline constexpr std::int32_t kLeadLagSlots = 2;
inline constexpr std::int32_t kDerivSlots = 1;
inline constexpr std::int32_t kIntegratorLimSlots = 3;
inline constexpr std::int32_t kPiCtrlSlots = 3;
inline constexpr std::int32_t kFilter2Slots = 5;
inline constexpr std::int32_t kRateLimitSlots = 3;
inline constexpr std::int32_t kRateLimitfWords = 1;
inline constexpr std::int32_t kSampleHoldSlots = 2;
inline constexpr std::int32_t kPulseTimerSlots = 3;

// hi when x > hi, otherwise the larger of lo and x (the upper bound is
// tested first, so lo wins when lo > hi and x <= hi).
double LIMITER(const double& LO, const double& HI, const double& X);

// G/(1 + sT): exact step response over a step when |T| <= 5 DELT, the
// trapezoidal rule above; starts in steady state at G x.
double REAL_POLE(const double& G, const double& T, const double& X);
// sT/(1 + sT): x less the lag of x; starts at 0.
double WASHOUT(const double& T, const double& X);
// (1 + sT1)/(1 + sT2) driven by A B; starts in steady state.
double LEAD_LAG(const double& T1, const double& T2, const double& A, const double& B);
// Rate of change of A B; 0 on the first step.
double DERIV(const double& A, const double& B);
// Trapezoidal integral of x/T held within LO..HI (no wind-up), starting at Y0.
double INTEGRATOR_LIM(const double& Y0, const double& LO, const double& HI, const double& T,
                      const double& X);
// KP x plus the limited integral of x/T (starting at Y0), the sum limited.
double PI_CTRL(const double& KP, const double& T, const double& LO, const double& HI, const double& Y0,
               const double& X);
// Second-order state-variable filter of natural frequency |W| rad/s and
// damping ZETA (read as a quality factor when |ZETA| > 1). MODE: 1 low-pass
// (and any value not listed), 2 band-pass, 3 high-pass, 4 BP + LP, 5 LP + HP,
// 6 BP + HP, 7 LP - BP, 8 LP - HP, 9 BP - HP.
double FILTER2(const std::int32_t& MODE, const double& G, const double& ZETA, const double& W,
               const double& X);
// x followed at no more than RISE per second upwards and FALL per second
// downwards; the limits are taken on the first step.
double RATE_LIMIT(const double& RISE, const double& FALL, const double& X);
// The same as a routine on STORF, with |RISE| and |FALL| taken every call.
void RATE_LIMITF(const double& RISE, const double& FALL, const double& X, double& Y);
// x sampled every T seconds and held.
double SAMPLE_HOLD(const double& T, const double& X);
// ON DELAY seconds after A <= B is first seen, for at least WIDTH seconds
// and then while A <= B holds; OFF otherwise.
double PULSE_TIMER(const double& DELAY, const double& WIDTH, const double& A, const double& B,
                   const double& OFF, const double& ON);

// y at X on the line through (X1, Y1) and (X2, Y2), held at Y1 below X1 and
// at Y2 from X2 on.
double INTERP2(const double& X, const double& X1, const double& Y1, const double& X2, const double& Y2);
// Linear interpolation in the table XS(1..N), YS(1..N) (XS ascending), with
// linear extrapolation at both ends. N = 1 gives YS(1), N <= 0 gives 0.
double TABLE_INTERP(const std::int32_t& N, const double* XS, const double* YS, const double& X);
// FLAG = 1 when the relation of MODE holds (1 A < B, 2 A <= B, 3 A > B,
// 4 A >= B), else 0.
void COMPARE(const std::int32_t& MODE, const double& A, const double& B, std::int32_t& FLAG);
// Total harmonic distortion of the magnitudes M(1..N) relative to M(1); R
// receives the ratios (in percent, like the result, when PERCENT >= 1).
double HARM_DIST(const std::int32_t& N, const std::int32_t& PERCENT, const double* M, double* R);
// 1 when A > 0 and B > 0, or A = 0 and B = 0; otherwise 0.
std::int32_t SAME_STATE(const std::int32_t& A, const std::int32_t& B);
// The larger of A B and C D.
std::int32_t MAX_PROD(const std::int32_t& A, const std::int32_t& B, const std::int32_t& C,
                      const std::int32_t& D);

}  // namespace kalvo
