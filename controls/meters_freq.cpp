/*
 * Tracks the frequency of a three-phase bus by timing the moment each of six half-wave states
 * switches on, in a fixed cyclic order, and taking 2π over the sum of the last six intervals as
 * the raw angular frequency. FWAV22 keeps all of its state in one STOR slice. FWAV22_RUN keeps its
 * state in STORF and STORI words and reads the RTCF constants that FWAV22_SET wrote to the same
 * words. Both paths recheck the voltage every 0.001 s and update a smoothed voltage from the phase
 * spread. They then either smooth the frequency or, when the voltage is low against the rating,
 * reset the six intervals from the output frequency.
 */
#include "controls/meters_freq.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "controls/meter_support.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/messages.hpp"
#include "run/step_instants.hpp"

namespace kalvo {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kSixth = 1.047197551196598;  // one sixth of a cycle, rad
constexpr double kThird = 0.333333333333333;
constexpr int kMsgUnbalance = 263;
constexpr int kMsgZeroData = 422;

// The six half-wave states, state n in entry n - 1: a > 0, c <= 0, b > 0,
// a <= 0, c > 0, b <= 0.
std::array<int, 6> states(double va, double vb, double vc) {
  // Entries pair up as opposites: entries 1 and 4 test a, 2 and 5 test c, and 3 and 6 test b, so
  // exactly one entry of each pair is 1 on every call.
  return {va > 0.0 ? 1 : 0, vc > 0.0 ? 0 : 1, vb > 0.0 ? 1 : 0,
          va > 0.0 ? 0 : 1, vc > 0.0 ? 1 : 0, vb > 0.0 ? 0 : 1};
}

// Peak-to-peak over the three instantaneous phase values; both voltage checks scale and smooth it.
inline double spread(double va, double vb, double vc) {
  return std::max({va, vb, vc}) - std::min({va, vb, vc});
}

inline double rms_line(double va, double vb, double vc) {
  // Gives the smoothed voltage a measured starting value on the first step instead of 0.
  return std::sqrt((va * va + vb * vb + vc * vc) * kThird) * 1.732050807568877;
}

// The unbalance warning of a voltage check (every check while it lasts).
void check_balance(double va, double vb, double vc, double vr) {
  // The phase sum relative to the rating: with VR 1000 and phases summing to 60, u is 0.06 and the
  // warning is issued.
  const double u = std::abs((va + vb + vc) / vr);
  if (u > 0.05) OUTMSG(kMsgUnbalance, 0, 0, 0, vr, u, "");
}

}  // namespace

void FWAV22(const double& VA, const double& VB, const double& VC, const double& VR, const double& WO,
            const double& TS, double& FOUT, double& WOUT, double& DEV, double& VOUT) {
  // s[n] is slot n; s[0] unused.
  double* s = stor_take<StorFamily::STOR>(kFwav22Slots) - 1;
  // The step used in the gains is floored at 0.001 s.
  const double dt = std::max(DELT, 0.001);
  const std::array<int, 6> now = states(VA, VB, VC);
  // Slot map: 1-6 the last states, 7 the awaited state stored as k + 0.1 so that the int cast
  // gives k, 8 the time of the last transition, 9 the next check time, 10 the raw frequency, 11,
  // 13 and 21 gains, 12 the deviation filter, 14 the output, 15-20 the intervals and 22 the
  // voltage.
  if (ISINITSTEP) {
    for (int n = 1; n <= 6; ++n) s[n] = now[n - 1];
    s[7] = 2.1;
    s[8] = -1.042 / WO;
    s[9] = 0.1;
    s[10] = WO;
    // Only a message is issued; the constants below are still computed from these values.
    if (std::abs(TS) <= 1e-6 || std::abs(WO) <= 1e-6 || std::abs(VR) <= 1e-6)
      OUTMSG(kMsgZeroData, 0, 0, 0, TS, TS, "");
    s[11] = dt / TS;
    s[21] = 0.25 * WO * dt;
    s[12] = WO;
    s[22] = rms_line(VA, VB, VC);
    s[13] = kThird * WO * dt;
    s[14] = WO;
    for (int n = 15; n <= 20; ++n) s[n] = kSixth / WO;
  }
  const int k = static_cast<int>(s[7]);
  // Only a rise of the awaited state from 0 to 1 counts, and an awaited state outside 1..6 never
  // advances.
  if (k >= 1 && k <= 6 && now[k - 1] - s[k] >= 0.5) {
    const double interval = TIME - s[8];
    s[8] = TIME;
    s[7] += 1.0;
    // After state 6 the stored count reaches 7.1, which wraps to 1.1.
    if (s[7] > 6.5) s[7] = 1.1;
    const double e = kSixth / s[10];
    // Intervals below 0.1 or above 2.9 times the expected sixth of a cycle are dropped: at 314.16
    // rad/s that sixth is 3.33 ms, so only 0.33 to 9.67 ms is kept.
    const double r = (interval - e) / e;
    if (r >= -0.9 && r <= 1.9) {
      // Slot 14 + k holds state k's latest interval, and six intervals of 1/300 s sum to 0.02 s,
      // giving 314.16 rad/s.
      s[14 + k] = interval;
      double sum = 0.0;
      for (int n = 15; n <= 20; ++n) sum += s[n];
      s[10] = kTwoPi / sum;
    }
  }
  // Stored after the transition test, so the next call compares against this call's states.
  for (int n = 1; n <= 6; ++n) s[n] = now[n - 1];
  if (!time_before(s[9])) {
    // The checks run at most once per 0.001 s of simulated time, whatever DELT is.
    s[9] = TIME + 0.001;
    check_balance(VA, VB, VC, VR);
    const double q = spread(VA, VB, VC) * 0.7407;
    s[22] += (q - s[22]) * s[21];
    // Here the voltage counts as too low to time the states, so the intervals restart from the
    // output frequency and neither frequency filter moves.
    if (VR > 1.25 * std::min(q, s[22])) {
      for (int n = 15; n <= 20; ++n) s[n] = kSixth / s[14];
    } else {
      // Both lags move toward the raw frequency: s[12] with gain dt/TS for DEV, and s[14] with
      // gain WO dt/3 for the output.
      s[12] += (s[10] - s[12]) * s[11];
      s[14] += (s[10] - s[14]) * s[13];
    }
  }
  DEV = (s[12] - WO) * TS;
  WOUT = s[14];
  FOUT = 0.159154943091895 * s[14];
  VOUT = s[22];
}

// Unlike FWAV22, which only issues a message, this routine stops the run on too small TS, F or VR;
// the words it writes are read back by FWAV22_RUN.
double FWAV22_SET(const double& VR, const double& F, const double& TS) {
  const double w0 = kTwoPi * F;
  const double dt = std::max(DELT, 0.001);
  if (std::abs(TS) < 0.001 || std::abs(w0) <= 1e-6 || std::abs(VR) <= 1e-6)
    meters::data_error("FWAV22", "Exteremely small values in Time constant, voltage or Frequency");
  double* c = stor_take<StorFamily::RTCF>(kFwav22Constants);
  c[0] = VR;
  c[1] = w0;
  c[2] = TS;
  c[3] = dt;
  c[4] = dt / TS;
  c[5] = dt * w0;
  c[6] = 1.0 / VR;
  return c[4];
}

double FWAV22_RUN(const double* V, double& WOUT, double& DEV, double& VPU) {
  // STORF words: 0 the last crossing, 1 the next check, 2 the raw value, 3 the DEV filter, 4 the
  // output, 5-10 the intervals, 11 the voltage, 12-14 the previous phases; STORI word 0 is the
  // awaited state and words 1-6 the last states.
  enum Word { kLast, kNextCheck, kRaw, kDevSmooth, kOut, kIntervals, kVolt = 11, kPrevV = 12 };
  const double* c = stor_take<StorFamily::RTCF>(kFwav22Constants);
  double* f = stor_take<StorFamily::STORF>(kFwav22Words);
  std::int32_t* i = stor_take<StorFamily::STORI>(kFwav22Ints);
  const double vr = c[0], w0 = c[1], ts = c[2], gain = c[4], dtw0 = c[5], inv_vr = c[6];
  const double va = V[0], vb = V[1], vc = V[2];
  const std::array<int, 6> now = states(va, vb, vc);
  if (ISINITSTEP) {
    for (int n = 0; n < 6; ++n) f[kIntervals + n] = kSixth / w0;
    f[kLast] = -1.042 / w0;
    for (int n = 1; n <= 6; ++n) i[n] = now[n - 1];
    i[0] = 2;
    f[kNextCheck] = 0.1;
    f[kRaw] = f[kDevSmooth] = f[kOut] = w0;
    f[kVolt] = rms_line(va, vb, vc);
  }
  std::array<int, 6> before;
  for (int n = 1; n <= 6; ++n) {
    before[n - 1] = i[n];
    i[n] = now[n - 1];
  }
  const double prev[3] = {f[kPrevV], f[kPrevV + 1], f[kPrevV + 2]};
  f[kPrevV] = va;
  f[kPrevV + 1] = vb;
  f[kPrevV + 2] = vc;
  const std::int32_t k = i[0];
  // The rise is tested against the states saved in before, which were read before this call's
  // update.
  if (k >= 1 && k <= 6 && now[k - 1] == 1 && before[k - 1] == 0) {
    // Phase of state k: a for 1 and 4, c for 2 and 5, b for 3 and 6.
    static constexpr int kPhaseOf[6] = {0, 2, 1, 0, 2, 1};
    const int p = kPhaseOf[k - 1];
    const double vp = V[p];
    const double d = vp - prev[p];
    // Linear interpolation of the crossing: with vp 0.3 now and -0.1 before, d is 0.4 and n is
    // 0.75, so the crossing lies 0.75 DELT back; a nearly flat step uses half a step.
    const double n = std::abs(d) > 1e-20 ? vp / d : 0.5;
    const double tc = TIME - n * DELT;
    const double interval = tc - f[kLast];
    f[kLast] = tc;
    const std::int32_t next = k == 6 ? 1 : k + 1;
    i[0] = next;
    // The interval lands under the new awaited state; all six are summed, so the slot only decides
    // which older interval it replaces.
    f[kIntervals - 1 + next] = interval;
    double sum = 0.0;
    for (int m = 0; m < 6; ++m) sum += f[kIntervals + m];
    f[kRaw] = kTwoPi / sum;
  }
  if (!time_before(f[kNextCheck])) {
    f[kNextCheck] = TIME + 0.001;
    check_balance(va, vb, vc, vr);
    const double q = spread(va, vb, vc) * 0.7404804896930607;
    f[kVolt] += 0.25 * dtw0 * (q - f[kVolt]);
    // This path's low-voltage test needs VR above 100 times the smaller voltage.
    if (vr > 100.0 * std::min(q, f[kVolt])) {
      for (int m = 0; m < 6; ++m) f[kIntervals + m] = kSixth / f[kOut];
    } else {
      f[kOut] += kThird * dtw0 * (f[kRaw] - f[kOut]);
      f[kDevSmooth] += gain * (f[kRaw] - f[kDevSmooth]);
    }
  }
  WOUT = f[kOut];
  DEV = ts * (f[kDevSmooth] - w0);
  VPU = f[kVolt] * inv_vr;
  return VPU;
}

}  // namespace kalvo
