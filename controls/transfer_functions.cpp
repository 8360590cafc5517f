#include "controls/transfer_functions.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "base/nint.hpp"
#include "controls/blocks.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/messages.hpp"

namespace kalvo {

namespace {

constexpr double kTiny = 1e-20;
// A time constant or interval that moves by this much recomputes the
// coefficients.
constexpr double kRecompute = 1e-10;

// ---------------------------------------------------------------------------
// Older form on STOR.

// Input of the last enabled call; state (the output, or the integral part
// of the PI blocks); time constant of the coefficients; coefficient; 1/T'
// (washout, lead-lag); calls since the last enabled call; interval b of the
// coefficients; a slot these blocks do not write; KP x of the last enabled
// call (PI blocks).
enum TfSlot { kIn, kState, kTConst, kCoef, kInvT, kCount, kInterval, kUnused, kProp };

struct TfFrame {
  double* s;
  double b;         // the call interval in steps
  double h;         // b DELT
  bool enabled;
  bool reset;
  bool recompute;   // an enabled call whose coefficients must be formed again
};

TfFrame tf_open(std::int32_t slots, double T, std::int32_t RESET, std::int32_t ENABLE) {
  TfFrame f{};
  f.s = stor_slice<StorFamily::STOR>(slots);
  f.b = static_cast<double>(nint64(f.s[kCount]) + 1);
  f.h = f.b * DELT;
  f.enabled = ENABLE == 1;
  f.reset = RESET == 1;
  f.recompute = f.enabled && (std::abs(T - f.s[kTConst]) >= kRecompute || f.b != f.s[kInterval]);
  if (f.recompute) {
    f.s[kTConst] = T;
    f.s[kInterval] = f.b;
  }
  return f;
}

// An enabled call stores its input and new state and restarts the count.
inline void tf_enabled_end(const TfFrame& f, double X, double state) {
  f.s[kIn] = X;
  f.s[kState] = state;
  f.s[kCount] = 0.0;
}

// A call without enable: a reset stores the input and the reset state; the
// count goes on.
inline void tf_idle_end(const TfFrame& f, double in, double state) {
  if (f.reset) {
    f.s[kIn] = in;
    f.s[kState] = state;
  }
  f.s[kCount] = f.b;
}

// Exponential factor over h for a time constant T (0 for T near zero).
inline double exp_factor(double h, double T) { return std::abs(T) < kTiny ? 0.0 : std::exp(-h / T); }

// 1/T' and the exponential factor over h for T' = T, at least one step
// (washout, lead-lag).
inline void rate_and_factor(const TfFrame& f, double T) {
  const double tt = std::abs(T) < DELT ? DELT : T;
  f.s[kInvT] = 1.0 / tt;
  f.s[kCoef] = std::exp(-f.h / tt);
}

// h/(2T) of the integrating blocks (0 for T near zero).
inline double half_step_rate(double h, double T) { return std::abs(T) < kTiny ? 0.0 : h * 0.5 / T; }

}  // namespace

double TF_POLE(const double& G, const double& T, const double& X, const double& Y0, const std::int32_t& RESET,
               const std::int32_t& ENABLE) {
  const TfFrame f = tf_open(kTfSlots, T, RESET, ENABLE);
  double* s = f.s;
  if (f.enabled) {
    if (f.recompute) s[kCoef] = exp_factor(f.h, T);
    const double v = s[kCoef];
    tf_enabled_end(f, X, f.reset ? Y0 : v * s[kState] + (1.0 - v) * G * X);
  } else {
    tf_idle_end(f, X, Y0);
  }
  NEXC += kTfSlots;
  return s[kState];
}

double TF_WASHOUT(const double& G, const double& T, const double& X, const double& Y0,
                  const std::int32_t& RESET, const std::int32_t& ENABLE) {
  const TfFrame f = tf_open(kTfSlots, T, RESET, ENABLE);
  double* s = f.s;
  if (f.enabled) {
    if (f.recompute) rate_and_factor(f, T);
    const double v = s[kCoef];
    tf_enabled_end(f, X, f.reset ? Y0 : v * (s[kInvT] * G * (X - s[kIn]) + s[kState]));
  } else {
    tf_idle_end(f, X, Y0);
  }
  NEXC += kTfSlots;
  return s[kState];
}

double TF_LEADLAG(const double& T1, const double& T2, const double& G, const double& X, const double& Y0,
                  const std::int32_t& RESET, const std::int32_t& ENABLE) {
  const TfFrame f = tf_open(kTfSlots, T2, RESET, ENABLE);
  double* s = f.s;
  // A reset stores the input that holds the output at Y0 in steady state.
  const double reset_in = std::abs(G) < 1e-10 ? 0.0 : Y0 / G;
  if (f.enabled) {
    if (f.recompute) rate_and_factor(f, T2);
    const double v = s[kCoef];
    if (f.reset) {
      tf_enabled_end(f, reset_in, Y0);
    } else {
      tf_enabled_end(f, X, v * (G * T1 * s[kInvT] * (X - s[kIn]) + s[kState]) + (1.0 - v) * G * X);
    }
  } else {
    tf_idle_end(f, reset_in, Y0);
  }
  NEXC += kTfSlots;
  return s[kState];
}

double TF_INTEG(const double& Y0, const double& LO, const double& HI, const double& T, const double& X,
                const std::int32_t& RESET, const std::int32_t& ENABLE) {
  const TfFrame f = tf_open(kTfSlots, T, RESET, ENABLE);
  double* s = f.s;
  if (f.enabled) {
    if (f.recompute) s[kCoef] = half_step_rate(f.h, T);
    const double y = f.reset ? Y0 : s[kCoef] * (s[kIn] + X) + s[kState];
    tf_enabled_end(f, X, std::max(LO, std::min(HI, y)));
  } else {
    tf_idle_end(f, X, Y0);
  }
  NEXC += kTfSlots;
  return s[kState];
}

double TF_PI(const double& KP, const double& T, const double& LO, const double& HI, const double& Y0,
             const double& X, const std::int32_t& RESET, const std::int32_t& ENABLE) {
  const TfFrame f = tf_open(kTfPiSlots, T, RESET, ENABLE);
  double* s = f.s;
  if (f.enabled) s[kProp] = KP * X;
  const double e = s[kProp];
  const double start = Y0 - e;
  if (f.enabled) {
    if (f.recompute) s[kCoef] = half_step_rate(f.h, T);
    const double prev = ISINITSTEP ? start : s[kState];
    const double integral = f.reset ? start : s[kCoef] * (s[kIn] + X) + prev;
    tf_enabled_end(f, X, std::max(LO, std::min(HI, integral)));
  } else {
    tf_idle_end(f, X, start);
  }
  NEXC += kTfPiSlots;
  return LIMITER(LO, HI, e + s[kState]);
}

double TF_PI_AW(const double& KP, const double& T, const double& LO, const double& HI, const double& Y0,
                const double& X, const std::int32_t& RESET, const std::int32_t& ENABLE) {
  const TfFrame f = tf_open(kTfPiSlots, T, RESET, ENABLE);
  double* s = f.s;
  if (f.enabled) s[kProp] = KP * X;
  const double e = s[kProp];
  if (f.reset || ISINITSTEP) s[kState] = Y0 - e;
  const double kept_in = s[kIn];
  const double kept_state = s[kState];
  if (f.enabled) {
    if (f.recompute) s[kCoef] = half_step_rate(f.h, T);
    double integral = f.reset ? Y0 - e : s[kCoef] * (s[kIn] + X) + s[kState];
    integral = std::max(-1e20, std::min(1e20, integral));
    tf_enabled_end(f, X, integral);
  } else {
    if (f.reset) s[kIn] = X;
    s[kCount] = f.b;
  }
  const double sum = e + s[kState];
  double y = sum;
  if (HI <= sum || sum <= LO) {
    // At a limit: this call's integration is undone.
    y = HI <= sum ? HI : LO;
    s[kIn] = kept_in;
    s[kState] = kept_state;
  }
  NEXC += kTfPiSlots;
  return y;
}

// ---------------------------------------------------------------------------
// Newer form on STORF and STORI.

namespace {

// STORF: last input; state z; time constant of the coefficients; v; (w of
// the lead-lag;) output. STORI: calls since the last enabled call; b of the
// coefficients.
enum TffWord { kFIn, kFState, kFTConst, kFCoefV, kFCoefW };
enum TffIntWord { kICount, kIInterval };

struct TffFrame {
  double* f;
  std::int32_t* i;
  std::int32_t out;  // word of the output
  std::int32_t b;
  double h;
  double inv;        // 1/G, or 0 for G near zero
  bool recompute;
};

TffFrame tff_open(std::int32_t words, double G, double T, std::int32_t ENABLE) {
  TffFrame fr{};
  fr.f = stor_slice<StorFamily::STORF>(words);
  fr.i = stor_slice<StorFamily::STORI>(kTffIntWords);
  fr.out = words - 1;
  // The count is held below the largest integer, so that b stays defined
  // for a block that is never enabled.
  fr.b = fr.i[kICount] < 2147483646 ? fr.i[kICount] + 1 : 2147483647;
  fr.h = static_cast<double>(fr.b) * DELT;
  fr.inv = std::abs(G) > 1e-38 ? 1.0 / G : 0.0;
  fr.recompute = ENABLE != 0 && (std::abs(T - fr.f[kFTConst]) >= kRecompute || fr.b != fr.i[kIInterval]);
  if (fr.recompute) {
    fr.f[kFTConst] = T;
    fr.i[kIInterval] = fr.b;
  }
  return fr;
}

// The state after the output limits: G z limited, divided by G again.
inline double limited_state(const TffFrame& fr, std::int32_t LIMIT, double G, double z, double LO, double HI) {
  return LIMIT != 0 ? LIMITER(LO, HI, G * z) * fr.inv : z;
}

// An enabled call's end: input, state and output stored, count restarted.
inline void tff_enabled_end(const TffFrame& fr, double X, double G, double z) {
  fr.f[kFIn] = X;
  fr.f[kFState] = z;
  fr.f[fr.out] = G * z;
  fr.i[kICount] = 0;
}

// An enabled call: the state after a reset (Y0 / G), on the first step
// (FIRST) or from STEP(), limited and stored.
template <class Step>
void tff_enabled(const TffFrame& fr, std::int32_t RESET, std::int32_t LIMIT, double G, double X, double Y0,
                 double LO, double HI, double first, Step step) {
  double z;
  if (RESET != 0) {
    z = fr.inv * Y0;
  } else if (ISINITSTEP) {
    z = first;
  } else {
    z = step();
  }
  tff_enabled_end(fr, X, G, limited_state(fr, LIMIT, G, z, LO, HI));
}

// The call's end: the frame's words passed over; the output word is the
// result.
inline double tff_close(const TffFrame& fr, std::int32_t words) {
  const double y = fr.f[fr.out];
  NSTORF += words;
  NSTORI += kTffIntWords;
  return y;
}

// A call without enable: a reset (or the first step) sets the state and the
// output; the count goes on. Returns nothing; the output word is the result.
inline void tff_idle(const TffFrame& fr, std::int32_t RESET, std::int32_t LIMIT, double G, double Y0,
                     double LO, double HI, double start) {
  if (RESET != 0) {
    const double z = (LIMIT != 0 ? LIMITER(LO, HI, Y0) : Y0) * fr.inv;
    fr.f[kFState] = z;
    fr.f[fr.out] = G * z;
  } else if (ISINITSTEP) {
    const double z = limited_state(fr, LIMIT, G, start, LO, HI);
    fr.f[kFState] = z;
    fr.f[fr.out] = G * z;
  }
  fr.i[kICount] = fr.b;
}

}  // namespace

double TFF_POLE(const std::int32_t& RESET, const std::int32_t& ENABLE, const std::int32_t& LIMIT,
                const double& G, const double& T, const double& X, const double& Y0, const double& LO,
                const double& HI) {
  const TffFrame fr = tff_open(kTffWords, G, T, ENABLE);
  double* f = fr.f;
  if (ENABLE != 0) {
    if (fr.recompute) f[kFCoefV] = exp_factor(fr.h, T);
    const double v = f[kFCoefV];
    tff_enabled(fr, RESET, LIMIT, G, X, Y0, LO, HI, fr.inv * X * G,
                [&] { return v * f[kFState] + (1.0 - v) * X; });
  } else {
    tff_idle(fr, RESET, LIMIT, G, Y0, LO, HI, fr.inv * G * X);
  }
  return tff_close(fr, kTffWords);
}

double TFF_WASHOUT(const std::int32_t& RESET, const std::int32_t& ENABLE, const std::int32_t& LIMIT,
                   const double& G, const double& T, const double& X, const double& Y0, const double& LO,
                   const double& HI) {
  const TffFrame fr = tff_open(kTffWords, G, T, ENABLE);
  double* f = fr.f;
  if (ENABLE != 0) {
    if (fr.recompute) f[kFCoefV] = exp_factor(fr.h, T);
    const double v = f[kFCoefV];
    tff_enabled(fr, RESET, LIMIT, G, X, Y0, LO, HI, 0.0, [&] { return v * (X - f[kFIn] + f[kFState]); });
  } else if (RESET == 0 && ISINITSTEP) {
    // The first step without enable writes only the output, for a state of
    // 0; the state word keeps its starting value.
    f[fr.out] = LIMIT != 0 ? LIMITER(LO, HI, 0.0) : 0.0;
    fr.i[kICount] = fr.b;
  } else {
    tff_idle(fr, RESET, LIMIT, G, Y0, LO, HI, 0.0);
  }
  return tff_close(fr, kTffWords);
}

double TFF_LEADLAG(const std::int32_t& RESET, const std::int32_t& ENABLE, const std::int32_t& LIMIT,
                   const double& T1, const double& T2, const double& G, const double& X, const double& Y0,
                   const double& LO, const double& HI) {
  const TffFrame fr = tff_open(kTffLeadLagWords, G, T2, ENABLE);
  double* f = fr.f;
  if (ENABLE != 0) {
    if (fr.recompute) {
      if (std::abs(T2) < kTiny) {
        f[kFCoefV] = 0.0;
        f[kFCoefW] = 1.0 / (static_cast<double>(fr.b) * DELT);
      } else {
        f[kFCoefV] = std::exp(-fr.h / T2);
        f[kFCoefW] = f[kFCoefV] / T2;
      }
    }
    const double v = f[kFCoefV];
    const double w = f[kFCoefW];
    tff_enabled(fr, RESET, LIMIT, G, X, Y0, LO, HI, X,
                [&] { return v * f[kFState] + (1.0 - v) * X + w * T1 * (X - f[kFIn]); });
  } else {
    tff_idle(fr, RESET, LIMIT, G, Y0, LO, HI, fr.inv * G * X);
  }
  return tff_close(fr, kTffLeadLagWords);
}

double TFF_PID(const double& KP, const double& KI, const double& KD, const double& TD, const double& LO,
               const double& HI, const double& Y0, const double& X, const std::int32_t& RESET) {
  // Integral I; KI x of the last advance; last input; derivative state D;
  // KD x of the last call.
  enum Word { kIntegral, kLastKiX, kLastIn, kDeriv, kLastKdX };
  double* s = stor_slice<StorFamily::STORF>(kTffPidWords);
  const double advanced = s[kIntegral] + 0.5 * DELT * (KI * X + s[kLastKiX]);
  const double p = KP * X;
  double dout;
  if (std::abs(TD) > DBL_MIN) {
    const double e = std::exp(-DELT / TD);
    const double d = s[kDeriv] * e + (X - s[kLastIn]) * (1.0 - e) / DELT;
    s[kDeriv] = d;
    dout = KD * d;
  } else {
    s[kDeriv] = (X - s[kLastIn]) / DELT;
    dout = (KD * X - s[kLastKdX]) / DELT;
  }
  const double sum = p + advanced + dout;
  double y;
  if (HI <= sum) {
    y = HI;
  } else if (sum <= LO) {
    y = LO;
  } else {
    y = sum;
    s[kIntegral] = advanced;
    s[kLastKiX] = KI * X;
  }
  s[kLastIn] = X;
  s[kLastKdX] = KD * X;
  if (RESET != 0) {
    double start = Y0;
    if (Y0 > HI || Y0 < LO) {
      start = Y0 > HI ? HI : LO;
      POSTMSG(MSGID1, MSGID2, 1, 1, "Initial/Reset value is outside the specified limits.");
    }
    s[kIntegral] = start;
    std::fill(s + kLastKiX, s + kTffPidWords, 0.0);
  }
  NSTORF += kTffPidWords;
  return y;
}

}  // namespace kalvo
