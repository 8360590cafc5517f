/*
 * Pairs of check and run routines for counters, ramps, surge and lightning waveforms,
 * piecewise-linear transfer functions, scale conversion and an index sort. Each check routine
 * validates its parameters, reports every bad one as an error line and then stops the run under
 * its own name, and stores derived constants with stor_take. Its run routine takes the same
 * storage families in the same order and counts, so it reads those constants back in the positions
 * they were written. Where a block keeps state from step to step, it lives in STORI or STORF and
 * is written only by the run routine.
 */
#include "controls/function_blocks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>

#include "base/nint.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "run/step_instants.hpp"

namespace kalvo {

namespace {

// Floor below which a difference counts as zero: equal ramp outputs, a zero front time, alpha
// equal to beta, or coincident scale points.
constexpr double kTiny = 1e-20;

void error_line(std::string_view text) { POSTMSG(MSGID1, MSGID2, 2, 1, text); }
void warning_line(std::string_view text) { POSTMSG(MSGID1, MSGID2, 1, 1, text); }

[[noreturn]] void stop(std::string_view name) { ABORTRUN(name, 0); }

// Microseconds since T0, and whether the waveform has started (its start
// lies more than half a step back).
inline bool surge_time(double T0, double& t) {
  // Microseconds, because the surge shape parameters are per microsecond; TIME - T0 = 2e-6 s gives
  // t = 2.
  t = (TIME - T0) * 1000000.0;
  return steps_above((TIME - T0) / DELT, 0.5);
}

}  // namespace

// ---------------------------------------------------------------------------
// Counter

void COUNTER(const std::int32_t& LOWER, const std::int32_t& UPPER, const std::int32_t& WRAP) {
  std::int32_t* c = stor_take<StorFamily::RTCI>(3);
  c[0] = LOWER;
  c[1] = UPPER;
  c[2] = WRAP;
  if (LOWER >= UPPER) {
    error_line("Lower value must be less than upper value.");
    stop("COUNTER");
  }
}

void COUNTER_RUN(const std::int32_t& DIRECTION, const std::int32_t& RESET, const std::int32_t& INITIAL,
                 std::int32_t& COUNT) {
  const std::int32_t* c = stor_take<StorFamily::RTCI>(3);
  const std::int32_t lower = c[0];
  const std::int32_t upper = c[1];
  const bool wrap = c[2] != 0;
  std::int32_t* state = stor_take<StorFamily::STORI>(1);
  // The first step starts from INITIAL without clamping it; INITIAL 12 in a range of 0..10
  // counting up gives 10, or 0 with wrap.
  std::int32_t n = ISINITSTEP ? INITIAL : *state;
  // A count at or beyond an end is compared before it moves, so that no
  // step leaves the integer range.
  if (DIRECTION >= 1) {
    n = n >= upper ? (wrap ? lower : upper) : n + 1;
  } else if (DIRECTION < 0) {
    n = n <= lower ? (wrap ? upper : lower) : n - 1;
  }
  // RESET is applied after the move, so it overrides this step's count; INITIAL -3 with lower 0
  // gives 0.
  if (RESET != 0) n = std::min(std::max(INITIAL, lower), upper);
  *state = n;
  COUNT = n;
}

// ---------------------------------------------------------------------------
// Ramp, trapezoidal surge, sawtooth, transfer characteristic

void RAMP(const double& X1, const double& X2, const double& Y1, const double& Y2) {
  // The negated test also stops on a NaN end.
  if (!(X1 < X2)) {
    error_line("Start of ramp should be less than saturating input");
    stop("RAMP");
  }
  if (std::abs(Y1 - Y2) < kTiny) warning_line("Outputs at the begining and at the end of ramp are the same.");
  double* c = stor_take<StorFamily::RTCF>(5);
  c[0] = X1;
  c[1] = X2;
  c[2] = Y1;
  c[3] = Y2;
  // Slope is computed once; X2 > X1 is already checked, so the divisor is never zero.
  c[4] = (Y2 - Y1) / (X2 - X1);
}

void RAMP_RUN(const double& X, double& Y) {
  const double* c = stor_take<StorFamily::RTCF>(5);
  // Both ends are inclusive: at X = X2 the line gives exactly Y1 + slope (X2 - X1) = Y2.
  if (X <= c[0]) {
    Y = c[2];
  } else if (X <= c[1]) {
    Y = c[2] + c[4] * (X - c[0]);
  } else {
    Y = c[3];
  }
}

namespace {
enum SurgeFlag { kRising, kFalling, kFlat };
enum SurgeConst { kRise, kFall, kRiseOffset, kFallOffset, kX1, kX2, kX3, kX4, kPeak };
}  // namespace

void SURGE(const double& X1, const double& X2, const double& X3, const double& X4, const double& Y) {
  Logical* l = stor_take<StorFamily::RTCL>(3);
  double* c = stor_take<StorFamily::RTCF>(9);
  bool bad = false;
  double d = 0.0;
  double f = 0.0;
  // X1 == X2 leaves the rising flag off, so a vertical front jumps from 0 straight to the flat
  // part.
  l[kRising] = X2 > X1;
  if (X2 > X1) {
    d = Y / (X2 - X1);
  } else if (X1 > X2) {
    error_line("X1 Cannot be greater than X2");
    bad = true;
  }
  l[kFlat] = X3 > X2;
  if (X3 < X2) {
    error_line("X2 Cannot be greater than X3");
    bad = true;
  }
  l[kFalling] = X4 > X3;
  if (X4 > X3) {
    // f is negative, and with offset -X4 f the falling line reaches 0 at X4; X3 = 2, X4 = 4, Y =
    // 10 gives f = -5, offset 20 and Y = 5 at X = 3.
    f = Y / (X3 - X4);
  } else if (X3 > X4) {
    error_line("X3 Cannot be greater than X4");
    bad = true;
  }
  // The earlier checks allow equal points, so this one rejects a trapezoid whose four points are
  // all equal.
  if (X1 >= X4) {
    error_line("X1 must be less than X4");
    bad = true;
  }
  // Every error is reported before the single stop.
  if (bad) stop("SURGE");
  c[kRise] = d;
  c[kFall] = f;
  c[kRiseOffset] = -X1 * d;
  c[kFallOffset] = -X4 * f;
  c[kX1] = X1;
  c[kX2] = X2;
  c[kX3] = X3;
  c[kX4] = X4;
  c[kPeak] = Y;
}

void SURGE_RUN(const double& X, double& Y) {
  const Logical* l = stor_take<StorFamily::RTCL>(3);
  const double* c = stor_take<StorFamily::RTCF>(9);
  if (X <= c[kX1]) {
    Y = 0.0;
  } else if (l[kRising] && X <= c[kX2]) {
    Y = c[kRise] * X + c[kRiseOffset];
  } else if (l[kFlat] && X <= c[kX3]) {
    Y = c[kPeak];
  } else if (l[kFalling] && X <= c[kX4]) {
    Y = c[kFall] * X + c[kFallOffset];
  } else {
    Y = 0.0;
  }
}

void SAWTOOTH(const double& MAX, const double& MIN) {
  if (!(MIN < MAX)) {
    error_line("Maximum must be greater than minimum");
    stop("SAWTOOTH");
  }
  double* c = stor_take<StorFamily::RTCF>(2);
  c[0] = MAX;
  c[1] = MIN;
}

void SAWTOOTH_RUN(const double& F, double& Y) {
  const double* c = stor_take<StorFamily::RTCF>(2);
  const double hi = c[0];
  const double lo = c[1];
  double* value = stor_take<StorFamily::STORF>(1);
  std::int32_t* direction = stor_take<StorFamily::STORI>(1);
  double v;
  // Each run starts at the midpoint and rising.
  if (ISINITSTEP) {
    v = (hi + lo) / 2.0;
    *direction = 1;
  } else {
    // The value moves 2 (hi - lo) F per second, so one rise plus one fall, 2 (hi - lo) in all,
    // takes 1/F seconds.
    v = *direction * 2.0 * (hi - lo) * F * DELT + *value;
    // An overshoot is folded back off the limit: hi = 1 and v = 1.2 give 0.8, now falling.
    if (v > hi) {
      v = 2.0 * hi - v;
      *direction = -1;
    }
    if (v < lo) {
      v = 2.0 * lo - v;
      *direction = 1;
    }
  }
  *value = v;
  Y = v;
}

void TXFER_FUNC(const double& X1, const double& Y1, const double& X2, const double& Y2, const double& K1,
                const double& K3) {
  double m = 0.0;
  if (X2 > X1) {
    // With X1 == X2 the slope stays 0 and is never used, because X <= X1 or X >= X2 then covers
    // every input.
    m = (Y2 - Y1) / (X2 - X1);
  } else if (X1 != X2) {  // X1 above X2, or a value that is not a number
    error_line("Upper threshold cannot be less than lower threshold.");
    stop("TXFER_FUNC");
  }
  double* c = stor_take<StorFamily::RTCF>(7);
  c[0] = X1;
  c[1] = Y1;
  c[2] = X2;
  c[3] = Y2;
  c[4] = K1;
  c[5] = K3;
  c[6] = m;
}

void TXFER_FUNC_RUN(const double& X, double& Y) {
  const double* c = stor_take<StorFamily::RTCF>(7);
  if (X <= c[0]) {
    // Below X1 the line has slope K1 and passes through (X1, Y1).
    Y = c[1] - (c[0] - X) * c[4];
  } else if (X >= c[2]) {
    Y = c[3] + c[5] * (X - c[2]);
  } else {
    Y = c[1] + c[6] * (X - c[0]);
  }
}

// ---------------------------------------------------------------------------
// Surge waveforms

namespace {

struct SurgeShape {
  double k;
  double alpha;
  double beta;
};

// The built-in shapes 1 .. 7: normalising factor, alpha and beta per
// microsecond.
constexpr SurgeShape kSurgeShapes[7] = {
    {1.0328, 0.0145, 2.8353},        {4.0, 0.0866, 0.1732},          {1.0363, 0.014576, 2.5293},
    {1.2068, 0.00035239, 0.0080519}, {1.4741, 0.00072065, 0.0065795}, {1.0227, 0.0010222, 0.3063},
    {1.0288, 0.0022548, 0.51343},
};

}  // namespace

void SURGE_IEEE1(const std::int32_t& SHAPE, const std::int32_t& FRONT, const double& P1, const double& P2,
                 const double& A, const double& T0) {
  double alpha = 0.0;
  double beta = 0.0;
  double k = 0.0;
  // Any other SHAPE leaves k at 0, so the run routine outputs 0.
  if (SHAPE >= 1 && SHAPE <= 7) {
    const SurgeShape& s = kSurgeShapes[SHAPE - 1];
    k = s.k;
    alpha = s.alpha;
    beta = s.beta;
  } else if (SHAPE == -1 || SHAPE == -2) {
    if (SHAPE == -1) {
      alpha = P1;
      beta = P2;
    } else {
      const double tf = P1;
      const double th = P2;
      if (!(tf >= kTiny)) {
        error_line("The Wavefront time should be greater than zero");
        stop("SURGE_IEEE1");
      }
      if (!(th >= kTiny)) {
        error_line("The Time to half value should be greater than zero");
        stop("SURGE_IEEE1");
      }
      alpha = 0.69315 / th;
      // FRONT picks one of two front factors; both scale as 1/tf.
      beta = (FRONT != 0 ? 3.24318 : 2.74653) / tf;
    }
    // The alpha/beta checks apply only to the user shapes -1 and -2, not to the table entries.
    if (!(std::abs(alpha - beta) >= kTiny)) {
      error_line("The Alpha and Beta values should be different");
      stop("SURGE_IEEE1");
    }
    // Both exponentials must decay; the waveform is scaled so that its peak,
    // at tp, equals A.
    if (!(alpha > 0.0 && beta > 0.0)) {
      error_line("The Alpha and Beta values should be greater than zero");
      stop("SURGE_IEEE1");
    }
    // tp is where the derivative of exp(-alpha t) - exp(-beta t) is zero; with alpha < beta the
    // numerator and denominator are both negative, so tp > 0.
    const double tp = std::log(alpha / beta) / (alpha - beta);
    // k scales the peak of the difference to 1, so the output peaks at A.
    k = 1.0 / (std::exp(-alpha * tp) - std::exp(-beta * tp));
  }
  double* c = stor_take<StorFamily::RTCF>(5);
  c[0] = alpha;
  c[1] = beta;
  c[2] = k;
  c[3] = A;
  c[4] = T0;
}

void SURGE_IEEE1_RUN(double& Y) {
  const double* c = stor_take<StorFamily::RTCF>(5);
  double t;
  // Y = A k (exp(-alpha t) - exp(-beta t)) once started, 0 before.
  Y = surge_time(c[4], t) ? c[3] * c[2] * (std::exp(-c[0] * t) - std::exp(-c[1] * t)) : 0.0;
}

namespace {
enum LightningConst { kA, kB, kN, kTn, kT1, kT2, kI1, kI2, kStart };
}  // namespace

void LIGHTNING_CHK(const double& SM, const double& TH, const double& TF, const double& IP, const double& T0) {
  constexpr std::string_view kName = "LIGHTNING_CHK";
  double* c = stor_take<StorFamily::RTCF>(9);
  c[kStart] = T0;
  // Putting n, tn, t1 and t2 at 1 instead of 0 keeps the run routine's divisions finite while A,
  // B, I1 and I2 at 0 give 0 output.
  if (!(std::abs(IP) > 1e-6 && SM > 1e-6)) {
    warning_line("Specified parameters are unrealistically low. Output is set to zero.");
    c[kA] = c[kB] = c[kI1] = c[kI2] = 0.0;
    c[kN] = c[kTn] = c[kT1] = c[kT2] = 1.0;
    return;
  }
  const double sn = SM * TF / IP;
  // This also stops when IP and SM have opposite signs, or when the ratio is infinite or NaN.
  if (!(sn > 0.0 && std::isfinite(sn))) {
    error_line("Peak and front time must be greater than zero");
    stop(kName);
  }
  // sn = 1 gives n = 1, the straight-front case below; sn = 2 gives n = 1 + 2 * 1 * 2.5 = 6.
  const double n = 1.0 + 2.0 * (sn - 1.0) * (2.0 + 1.0 / sn);
  const double tn = 0.6 * TF * 3.0 * sn * sn / (1.0 + sn * sn);
  const double t1 = (TH - tn) / 0.6931471805599453;
  const double t2 = 0.1 * IP / SM;
  const double cc = t1 * t2 / (t1 - t2);
  if (!(t1 > 0.0) || t1 == t2 || !std::isfinite(cc)) {
    error_line("Time to half value is too short for the given front");
    stop(kName);
  }
  if (std::abs(n - 1.0) < 1e-9) {
    // Sm Tf = Ip: the front's formula tends to the straight line through
    // 0.9 Ip at tn.
    c[kA] = 0.9 * IP / tn;
    c[kB] = 0.0;
  } else {
    // A and B make the front reach 0.9 IP at tn with slope SM there: A tn + B = 0.9 IP and A + B n
    // / tn = SM.
    c[kA] = (0.9 * IP * n / tn - SM) / (n - 1.0);
    c[kB] = (SM * tn - 0.9 * IP) / (n - 1.0);
  }
  c[kN] = n;
  c[kTn] = tn;
  c[kT1] = t1;
  c[kT2] = t2;
  // I1 and I2 join the tail to the front: at tn, I1 - I2 = 0.9 IP and the tail's slope is SM.
  c[kI1] = cc * (0.9 * IP / t2 + SM);
  c[kI2] = cc * (0.9 * IP / t1 + SM);
}

void LIGHTNING_RUN(double& Y) {
  const double* c = stor_take<StorFamily::RTCF>(9);
  double t;
  if (!surge_time(c[kStart], t)) {
    Y = 0.0;
  } else if (t < c[kTn]) {
    Y = c[kA] * t + c[kB] * std::pow(t / c[kTn], c[kN]);
  } else {
    Y = c[kI1] * std::exp((c[kTn] - t) / c[kT1]) - c[kI2] * std::exp((c[kTn] - t) / c[kT2]);
  }
}

// ---------------------------------------------------------------------------
// Scale conversion

namespace {

// Slope and offset of the line through (X1, Y1) and (X2, Y2), or the stop
// when the two points do not give one.
void scale_line(double X1, double Y1, double X2, double Y2, double* c) {
  // The negated test also stops on NaN points; the second message line continues the first.
  if (!(std::abs(X1 - X2) > kTiny)) {
    POSTMSG(MSGID1, MSGID2, 2, 2, "Entered data points does not ");
    POSTMSG(MSGID1, MSGID2, 2, -1, "create one-to-one translation ");
    stop("CONVERTSCALE");
  }
  // (0, 4) and (2, 8) give slope 2 and offset 4.
  c[0] = (Y1 - Y2) / (X1 - X2);
  c[1] = Y1 - X1 * c[0];
}

}  // namespace

void CONVERTSCALE(const double& X1, const double& Y1, const double& X2, const double& Y2) {
  scale_line(X1, Y1, X2, Y2, stor_take<StorFamily::RTCF>(2));
}

void CONVERTSCALE_RUN(const std::int32_t& N, const double* IN, double* OUT) {
  const double* c = stor_take<StorFamily::RTCF>(2);
  for (std::int32_t i = 0; i < N; ++i) OUT[i] = IN[i] * c[0] + c[1];
}

void CONVERTSCALE_I(const double& X1, const std::int32_t& Y1, const double& X2, const std::int32_t& Y2) {
  // The integer ends are kept for clamping in the run routine.
  scale_line(X1, Y1, X2, Y2, stor_take<StorFamily::RTCF>(2));
  std::int32_t* b = stor_take<StorFamily::RTCI>(2);
  b[0] = Y1;
  b[1] = Y2;
}

void CONVERTSCALE_I_RUN(const std::int32_t& N, const double* IN, std::int32_t* OUT) {
  const double* c = stor_take<StorFamily::RTCF>(2);
  const std::int32_t* b = stor_take<StorFamily::RTCI>(2);
  const std::int32_t y1 = b[0];
  const std::int32_t y2 = b[1];
  for (std::int32_t i = 0; i < N; ++i) {
    const double v = IN[i] * c[0] + c[1];
    // Clamping comes before rounding; with 0..10, v = -2 gives 0 and v = 3.6 gives 4.
    if (y1 > v) {
      OUT[i] = y1;
    } else if (v > y2) {
      OUT[i] = y2;
    } else {
      OUT[i] = nint(v);
    }
  }
}

// ---------------------------------------------------------------------------
// Index sort

void SORT_INDEX(const std::int32_t& N, const std::int32_t& K, const std::int32_t& ENABLE,
                const std::int32_t& ORDER, const double* VALUES, std::int32_t* IDX) {
  // An empty array returns before any STORI slice is taken.
  if (N < 1) return;  // nothing to sort and no slice
  std::int32_t* perm = stor_take<StorFamily::STORI>(N);
  const std::int32_t n = N;
  // The kept order must be a set of positions 1..N; storage that holds
  // anything else (never this block's own) starts again from the identity.
  bool valid = !ISINITSTEP;
  for (std::int32_t i = 0; valid && i < n; ++i) valid = perm[i] >= 1 && perm[i] <= n;
  if (!valid)
    for (std::int32_t i = 0; i < n; ++i) perm[i] = i + 1;
  // IDX starts from last step's order, so the sort refines that order instead of starting afresh.
  for (std::int32_t i = 0; i < n; ++i) IDX[i] = perm[i];
  if (ENABLE == 0) return;

  // Negated in 64 bits so that the most negative K does not overflow.
  std::int64_t c = K < 0 ? -static_cast<std::int64_t>(K) : K;
  if (c > n) {
    warning_line("Elements to be sorted is more than the size of the array");
    c = n;
  }
  // Fixing n - 1 positions leaves the last one in place as well; N = 5 gives 3 passes for K = 3
  // and 4 for K = 5.
  const std::int64_t passes = c >= n ? n - 1 : c;
  const auto v = [&](std::int32_t pos) { return VALUES[IDX[pos] - 1]; };
  // Any other ORDER, or K = 0, leaves IDX in the kept order.
  if ((ORDER == 1 || ORDER == -1) && K != 0) {
    const bool ascending = ORDER == 1;
    if (K > 0) {
      // Front positions in turn, each compared with every later one.
      for (std::int32_t i = 0; i < passes; ++i)
        for (std::int32_t j = i + 1; j < n; ++j)
          if (ascending ? v(i) > v(j) : v(j) > v(i)) std::swap(IDX[i], IDX[j]);
    } else {
      // Back positions in turn, each compared with every earlier one.
      for (std::int32_t p = n - 1; p > n - 1 - passes; --p)
        for (std::int32_t j = p - 1; j >= 0; --j)
          if (ascending ? v(p) < v(j) : v(p) > v(j)) std::swap(IDX[p], IDX[j]);
    }
  }
  // Kept for the next step; ENABLE 0 returns earlier and leaves the kept order unchanged.
  for (std::int32_t i = 0; i < n; ++i) perm[i] = IDX[i];
}

}  // namespace kalvo
