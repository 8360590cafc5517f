/*
 * Measures RMS values. rms_fundamental correlates the input with a sine that restarts at the
 * input's zero crossings, keeping two overlapping accumulator pairs, and lags the amplitude
 * estimate; the RMSFUND and CRMS11 routines only choose the input. VLLRMS3 and VMAGPU3 filter a
 * magnitude built from the instantaneous phases. RMSLAG is a one-slot recursive RMS, and PEAKHOLD
 * holds the latest peak of the absolute value. Stateful calls take STOR slots in call order, so
 * the order of the FILTER2 calls fixes their slots.
 */
#include "controls/meters_rms.hpp"

#include <algorithm>
#include <cmath>

#include "controls/accessors.hpp"
#include "controls/blocks.hpp"
#include "controls/meter_support.hpp"
#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/arg_checks.hpp"
#include "run/step_instants.hpp"

namespace kalvo {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Slots of the fundamental RMS meters, counted from 0 (slot 1 of the slice).
enum FundSlot { kIn, kT0, kSign, kG1, kF1, kG2, kF2, kEst, kOut, kSmoothIn, kInAgain };

double rms_fundamental(double x, double T, double F, double TIN, std::int32_t slots) {
  // The slice is used in place, and NEXC moves past it at the end.
  double* s = stor_slice<StorFamily::STOR>(slots);
  if (ISINITSTEP) {
    std::fill(s, s + kRmsFundSlots, 0.0);
    // The reference sine starts with a positive sign.
    s[kSign] = 1.0;
  }
  const double u = s[kSmoothIn];
  // w is x through a lag of time constant TIN, with gain 1 when TIN <= DELT; crossings are taken
  // from w, not x.
  const double w = u + (DELT / std::max(DELT, TIN)) * (x - u);
  const double sw = w < 0.0 ? -1.0 : 1.0;
  const double su = u < 0.0 ? -1.0 : 1.0;
  // A crossing counts only 0.41667/F after the last one, which is 8.33 ms at 50 Hz, so chatter
  // near zero is ignored.
  if (sw != su && time_passed(s[kT0] + 0.4166666666666667 / F)) {
    // On an accepted crossing, the older pair takes the newer pair's sums and the newer pair
    // restarts; the sine flips sign and restarts at this TIME to stay in phase.
    s[kG1] = s[kG2];
    s[kF1] = s[kF2];
    s[kG2] = 0.0;
    s[kF2] = 0.0;
    s[kSign] = -s[kSign];
    s[kT0] = TIME;
  }
  const double r = s[kSign] * std::sin(kTwoPi * F * (TIME - s[kT0]));
  // All sums decay by 0.995 per call; G1/F1 is the least-squares amplitude of x on r, and the
  // estimate keeps its last value while F1 is below 0.001.
  s[kF1] = (s[kF1] + r * r) * 0.995;
  s[kG1] = (s[kG1] + x * r) * 0.995;
  s[kG2] = (s[kG2] + x * r) * 0.995;
  s[kF2] = (s[kF2] + r * r) * 0.995;
  if (s[kF1] >= 0.001) s[kEst] = (s[kG1] / s[kF1]) * 0.707106781186548;
  double out = 0.0;
  // The output stays 0 until 0.08333/F, which is 1.67 ms at 50 Hz, and then lags toward the
  // estimate with time constant T.
  if (time_reached(0.08333333333333333 / F)) out = s[kOut] + (DELT / std::max(DELT, T)) * (s[kEst] - s[kOut]);
  s[kIn] = x;
  // Only CRMS11, recognised by its slot count, keeps a second copy of the input.
  if (slots == kCrms11Slots) s[kInAgain] = x;
  s[kOut] = out;
  s[kSmoothIn] = w;
  NEXC += slots;
  return std::abs(out);
}

}  // namespace

double RMSFUND_V(const std::int32_t& SS, const std::int32_t& NODE1, const std::int32_t& NODE2, const double& T,
                 const double& F, const double& TIN) {
  if ((NODE1 | NODE2) != 0) check_subsystem("RMSFUND_V", SS);
  // With NODE1 at 0, only NODE2's voltage is measured; otherwise the difference is measured.
  const double x = NODE1 == 0 ? meters::node_voltage(NODE2, SS)
                              : VNODE(NODE1, SS) - meters::node_voltage(NODE2, SS);
  return rms_fundamental(x, T, F, TIN, kRmsFundSlots);
}

double RMSFUND_I(const std::int32_t& SS, const std::int32_t& NODE1, const std::int32_t& NODE2, const double& T,
                 const double& F, const double& TIN) {
  check_subsystem("RMSFUND_I", SS);
  return rms_fundamental(CDC(NODE1, NODE2, SS), T, F, TIN, kRmsFundSlots);
}

double RMSFUND_X(const double& X, const double& T, const double& F, const double& TIN) {
  return rms_fundamental(X, T, F, TIN, kRmsFundSlots);
}

double CRMS11(const std::int32_t& SS, const std::int32_t& BR, const double& T, const double& F,
              const double& TIN) {
  if (ISINITSTEP) CHKBRANCH("CRMS11", BR, SS);
  check_subsystem("CRMS11", SS);
  return rms_fundamental(CBR(BR, SS), T, F, TIN, kCrms11Slots);
}

double VLLRMS3(const std::int32_t& SS, const std::int32_t& NA, const std::int32_t& NB, const std::int32_t& NC,
               const double& T) {
  if ((NA | NB | NC) != 0) check_subsystem("VLLRMS3", SS);
  const double a = meters::node_voltage(NA, SS), b = meters::node_voltage(NB, SS),
               c = meters::node_voltage(NC, SS);
  const double x = std::max({a, b, c}) - std::min({a, b, c});
  return REAL_POLE(0.7407, T, x);
}

double RMSLAG(const double& X, const double& T) {
  double* s = stor_take<StorFamily::STOR>(kRmsLagSlots);
  const double k = DELT / std::max(DELT, T);
  const double r = s[0];
  // Positive root of (1 + k) s² = r s + k X²: with r 0, X 1 and k 1, s is √8/4 ≈ 0.707; since the
  // root is at least |r|, s is never negative.
  s[0] = (std::sqrt(r * r + 4.0 * (1.0 + k) * k * X * X) + r) * 0.5 / (1.0 + k);
  return s[0];
}

double RMS3(const double& A, const double& B, const double& C) {
  return std::sqrt((A * A + B * B + C * C) * 0.333333333333333);
}

double PEAKHOLD(const double& X, const double& INIT) {
  enum Slot { kPrev, kPeak, kHoldUntil, kFalling };
  double* s = stor_take<StorFamily::STOR>(kPeakHoldSlots);
  if (ISINITSTEP) {
    // prev starts at twice INIT so early samples read as falling, and a 5 ms hold applies when X
    // already exceeds 0.9 INIT.
    s[kPrev] = 2.0 * INIT;
    s[kPeak] = INIT;
    s[kHoldUntil] = X > 0.9 * INIT ? 0.005 : 0.0;
    s[kFalling] = 1.0;
  }
  const double c = std::abs(X);
  // While the hold lasts, only prev changes; after it, a rise clears falling, and the first
  // non-rise takes the current value as the peak and holds it for three steps.
  if (!time_before(s[kHoldUntil])) {
    if (c > s[kPrev]) {
      s[kFalling] = 0.0;
    } else if (!(s[kFalling] > 0.5)) {
      s[kPeak] = c;
      s[kHoldUntil] = TIME + 3.0 * DELT;
      s[kFalling] = 1.0;
    }
  }
  s[kPrev] = c;
  return s[kPeak];
}

double VMAGPU3(const std::int32_t& NODE1, const std::int32_t& NODE2, const std::int32_t& NODE3,
               const std::int32_t& SS, const double& SELECTOR, const double& VBASE, const double& W, double& OUT) {
  if ((NODE1 | NODE2 | NODE3) != 0) check_subsystem("VMAGPU3", SS);
  double v1 = meters::node_voltage(NODE1, SS), v2 = meters::node_voltage(NODE2, SS),
         v3 = meters::node_voltage(NODE3, SS);
  // Otherwise the three band-stops' slots are skipped, so the later filters keep the same slots in
  // both modes.
  if (SELECTOR < 1.75) {
    v1 = FILTER2(5, 1.0, 0.1, 628.318, v1);
    v2 = FILTER2(5, 1.0, 0.1, 628.318, v2);
    v3 = FILTER2(5, 1.0, 0.1, 628.318, v3);
  } else {
    stor_take<StorFamily::STOR>(3 * kFilter2Slots);
  }
  const double m = std::max({std::abs(v1), std::abs(v2), std::abs(v3), 0.57735 * std::abs(v1 - v2),
                             0.57735 * std::abs(v2 - v3), 0.57735 * std::abs(v3 - v1)});
  const double x = m / (0.57735 * VBASE);
  // Band-stops at the fundamental, its 2nd and its 6th harmonic, then a
  // low-pass whose gain 0.7153 scales the mean of the twelve-pulse envelope
  // of a balanced set (0.98862 of its peak, 1.3981 of the phase RMS) to 1.
  const double w2 = 2.0 * W;
  double y = FILTER2(5, 1.0, 0.1, W, x);
  y = FILTER2(5, 1.0, 0.2, w2, y);
  y = FILTER2(5, 1.0, 0.2, 6.0 * W, y);
  y = FILTER2(1, 0.7153, 0.707, w2, y);
  OUT = y;
  return y;
}

}  // namespace kalvo
