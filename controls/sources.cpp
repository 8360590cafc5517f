#include "controls/sources.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/arg_checks.hpp"
#include "run/console.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "run/step_instants.hpp"

namespace kalvo {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kTwoPiThirds = 2.094395102393195;
constexpr double kPiSixth = 0.523598776;
constexpr double kSqrt3 = 1.732050807568877;
constexpr double kInvSqrt3 = 0.577350269189626;
// Peak-to-sum factor of the harmonic train.
constexpr double kTrainScale = 0.7285;
// ESYS1's ramp: three cycles, and its slope factor 1/(6 pi).
constexpr double kThreeCycles = 18.84955592;
constexpr double kRampSlope = 0.053051648;

// Catalogue messages of the signal generator.
enum SgenMessage {
  kMsgSine = 242,
  kMsgSquare = 243,
  kMsgTrain = 244,
  kMsgTrainLowest = 245,
  kMsgTrainAmplitude = 246,
  kMsgPeriods = 247,
  kMsgWrongArguments = 248,
};

// SGEN11's slots (slot 1 is s[0]): the increments and running phases of the
// two partial sums of the harmonic train (sine and square wave: kInc1 the
// increment, kInc2 the phase), and the stop time.
enum SgenSlot {
  kInc1, kInc2, kInc3, kPh1, kPh2, kPh3, kStop, kLowInc1, kLowInc2, kLowPh1, kLowPh2,
};

// A running phase advanced by its increment, reduced by one turn past 2 pi.
inline void advance(double& phase, double inc) {
  phase += inc;
  if (phase > kTwoPi) phase -= kTwoPi;
}

// The phase rule of PHASE_ACC on its two STORF words (time of the last
// call; accumulated phase).
double accumulate_phase(double* f, double w) {
  double phase = 0.0;
  if (!ISINITSTEP) {
    phase = (TIME - f[0]) * w + f[1];
    f[0] = TIME;
  }
  // Kept within one turn either side of 0: a phase that grows stays in
  // (0, 2 pi], one that falls in [-2 pi, 0).
  if (phase > kTwoPi) {
    phase -= kTwoPi;
  } else if (phase < -kTwoPi) {
    phase += kTwoPi;
  }
  f[1] = phase;
  return phase;
}

// |n|, the most negative value taken as the largest one (no branch has
// either number).
inline std::int32_t magnitude(std::int32_t n) {
  return n >= 0 ? n : (n == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::max() : -n);
}

// Amplitude of EBR3P2 and EBR1P2: ramped while TIME < TRAMP.
inline double ramped(double a, double tramp, double inv_ramp) { return time_before(tramp) ? a * TIME * inv_ramp : a; }

}  // namespace

double SGEN11(const std::int32_t& N, const double& A, const double& F, const std::int32_t& M,
              const std::int32_t& NR, const std::int32_t& NF, const double& T0) {
  double* s = stor_take<StorFamily::STOR>(kSgen11Slots);
  const std::int32_t mp = std::max(M, 1);
  const double h = mp * F;
  if (ISINITSTEP) {
    bool wrong = !(F > 0.0) || !(T0 >= 0.0) || N <= 0;
    if (!wrong && N >= 3) {
      OUTMSG(kMsgTrain, N, 0, 0, F, 0.0, "");
      wrong = M > N;
    }
    if (wrong) {
      OUTMSG(kMsgWrongArguments, 0, 0, 0, 0.0, 0.0, "");
      s[kStop] = 0.0;
      return 0.0;
    }
    s[kStop] = T0 + (NR + NF) / h;
    if (N == 1) {
      OUTMSG(kMsgSine, 0, 0, 0, F, A, "");
    } else if (N == 2) {
      OUTMSG(kMsgSquare, 0, 0, 0, F, A, "");
    } else {
      OUTMSG(kMsgTrainLowest, 0, 0, 0, h, 0.0, "");
      const double each = M <= 1 ? A / (kTrainScale * N) : A / (kTrainScale * (1 + N - mp));
      OUTMSG(kMsgTrainAmplitude, 0, 0, 0, each, 0.0, "");
    }
    OUTMSG(kMsgPeriods, NF, 0, 0, 1.0 / h, T0 + NR / h, "");
    const double ws = kTwoPi * F * DELT;
    if (N < 3) {
      s[kInc1] = ws;
      s[kInc2] = -ws;
    } else {
      const double c = 0.5 * ws;
      s[kInc1] = (N + 1) * c;
      s[kInc2] = N * c;
      s[kInc3] = c;
      s[kPh1] = -s[kInc1];
      s[kPh2] = -s[kInc2];
      s[kPh3] = -s[kInc3];
      if (M > 1) {
        s[kLowInc1] = (mp - 1) * c;
        s[kLowInc2] = mp * c;
        s[kLowPh1] = -s[kLowInc1];
        s[kLowPh2] = -s[kLowInc2];
      }
    }
  }
  if (time_before(T0) || time_passed(s[kStop])) return 0.0;
  const double v = NR >= 1 ? std::min(1.0, (TIME - T0) * h / NR) : 1.0;
  if (N < 3) {
    advance(s[kInc2], s[kInc1]);
    const double sn = std::sin(s[kInc2]);
    if (N == 1) return v * A * sn;
    const double level = sn > 0.7071 ? 1.0 : (sn < -0.7071 ? -1.0 : 0.0);
    return v * A * level;
  }
  advance(s[kPh1], s[kInc1]);
  advance(s[kPh2], s[kInc2]);
  advance(s[kPh3], s[kInc3]);
  if (M > 1) {
    advance(s[kLowPh1], s[kLowInc1]);
    advance(s[kLowPh2], s[kLowInc2]);
  }
  const double s1 = std::sin(s[kPh1]);
  const double s2 = std::sin(s[kPh2]);
  const double s3 = std::sin(s[kPh3] + 1e-6);
  if (std::abs(s3) < 1e-20) return 0.0;
  if (M <= 1) return v * A * s1 * s2 / (s3 * kTrainScale * N);
  const double s4 = std::sin(s[kLowPh1]);
  const double s5 = std::sin(s[kLowPh2]);
  return v * A * (s1 * s2 - s4 * s5) / (s3 * kTrainScale * (1 + N - mp));
}

void ESYS1(const std::int32_t& SS, const std::int32_t& BRA, const std::int32_t& BRB, const std::int32_t& BRC,
           const double& A, const double& W, const double& PHI) {
  double* s = stor_take<StorFamily::STOR>(kEsys1Slots);  // the phase
  const std::int32_t ss = magnitude(SS);
  const std::int32_t ba = magnitude(BRA);
  const std::int32_t bb = magnitude(BRB);
  const std::int32_t bc = magnitude(BRC);
  if (ISINITSTEP) {
    CHKBRANCH("ESYS1", ba, ss);
    CHKBRANCH("ESYS1", bb, ss);
    CHKBRANCH("ESYS1", bc, ss);
    s[0] = -DELT * W;
  }
  check_subsystem("ESYS1", ss);
  const double wabs = std::abs(W);
  double amp = A;
  if (W < 0.0 && time_before(kThreeCycles / wabs)) amp = A * TIME * wabs * kRampSlope;
  double theta = s[0] + DELT * wabs;
  if (theta > kTwoPi) theta -= kTwoPi;
  s[0] = theta;
  double th = theta + PHI;
  if (SS <= 0) {
    th += kPiSixth;
    amp *= kSqrt3;
  }
  const double sa = BRA < 0 ? -1.0 : 1.0;
  const double sb = BRB < 0 ? -1.0 : 1.0;
  const double sc = BRC < 0 ? -1.0 : 1.0;
  EBR(ba, ss) = sa * amp * std::sin(th);
  EBR(bb, ss) = sb * amp * std::sin(th - kTwoPiThirds);
  EBR(bc, ss) = sc * amp * std::sin(th + kTwoPiThirds);
}

void EBR3P2(const std::int32_t& SS, const std::int32_t& BRA, const std::int32_t& BRB, const std::int32_t& BRC,
            const double& A, const double& W, const double& PHI, const double& TRAMP) {
  double* s = stor_take<StorFamily::STOR>(kEbrRampSlots);  // 1/TRAMP
  double* f = stor_take<StorFamily::STORF>(kPhaseAccWords);
  if (ISINITSTEP) {
    // The branches are checked by magnitude, then each sign on its own (a
    // product of the three would overflow and let two negatives through).
    for (const std::int32_t br : {BRA, BRB, BRC}) CHKBRANCH("EBR3P2", magnitude(br), SS);
    if (BRA < 0 || BRB < 0 || BRC < 0) {
      console_write("EBR3P2: Negative branch number");
      ABORTRUN("EBR3P2", 0);
    }
    if (TRAMP > DELT) s[0] = 1.0 / TRAMP;
  }
  check_subsystem("EBR3P2", SS);
  const double amp = ramped(A, TRAMP, s[0]);
  const double th = PHI + accumulate_phase(f, W);
  EBR(BRA, SS) = std::sin(th) * amp;
  EBR(BRB, SS) = std::sin(th - kTwoPiThirds) * amp;
  EBR(BRC, SS) = std::sin(th + kTwoPiThirds) * amp;
}

void EBR1P2(const std::int32_t& SS, const std::int32_t& BR, const double& A, const double& W, const double& PHI,
            const double& TRAMP, const std::int32_t& DC) {
  double* s = stor_take<StorFamily::STOR>(kEbrRampSlots);
  double* f = stor_take<StorFamily::STORF>(kPhaseAccWords);
  if (ISINITSTEP) {
    CHKBRANCH("EBR1P2", BR, SS);
    if (TRAMP > DELT) s[0] = 1.0 / TRAMP;
  }
  check_subsystem("EBR1P2", SS);
  const double amp = ramped(A, TRAMP, s[0]);
  const double phase = accumulate_phase(f, W);
  EBR(BR, SS) = DC != 0 ? amp : std::sin(PHI + phase) * amp;
}

double PHASE_ACC(const double& W) { return accumulate_phase(stor_take<StorFamily::STORF>(kPhaseAccWords), W); }

void ROT3PH(const double& A, const double& B, const double& C, double& AO, double& BO, double& CO,
            const double& F) {
  double* s = stor_take<StorFamily::STOR>(kRot3phSlots);  // 1 - w^2; w/sqrt 3
  if (ISINITSTEP) {
    const double w = kTwoPi * F * DELT;
    s[0] = 1.0 - w * w;
    s[1] = kInvSqrt3 * w;
  }
  const double a = A;
  const double b = B;
  const double c = C;
  AO = s[0] * a + (c - b) * s[1];
  BO = s[0] * b + (a - c) * s[1];
  CO = s[0] * c + (b - a) * s[1];
}

}  // namespace kalvo
