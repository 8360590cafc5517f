/*
 * Firing controls for six-pulse converters that keep their memory between calls in the STOR,
 * STORF, STORI and RTCI slices handed out by stor_take. FIRE_BLOCK and FIRE_LIMIT_RUN share
 * fire_block, which turns a request into a pulse and then holds a block flag until TBLOCK has
 * passed. FIRE_LIMIT_RUN reads the limit that FIRE_LIMIT_CHK stored in RTCI, so the check must
 * have run first. VALVE_ANGLES6 and ZC_ANGLE detect crossings with cross_zero against values kept
 * from the previous call. LIMIT_CHAR and LIMIT_CHAR_COS share knee to bound a ratio R and shape C.
 */
#include "controls/firing.hpp"

#include <algorithm>
#include <cmath>

#include "controls/events.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/step_instants.hpp"

namespace kalvo {

namespace {

constexpr double kRadToDeg = 57.29577951308232;
constexpr double kThirdPi = 1.047197551196598;
constexpr double kTwoPi = 6.283185307179586;
// One sixth, so MEAN is the average of the six G values.
constexpr double kSixth = 0.1666666666666665;

// The firing decision and block timer of FIRE_BLOCK and FIRE_LIMIT_RUN.
std::int32_t fire_block(std::int32_t request, std::int32_t force, std::int32_t limit, std::int32_t count,
                        double tblock) {
  // kLastFire holds the previous fire value for the crossing test, kOut the block state (0 or 1)
  // and kEnd the instant the block ends.
  enum Slot { kLastFire, kOut, kEnd };
  std::int32_t* blocked = stor_take<StorFamily::STORI>(1);
  double* s = stor_take<StorFamily::STOR>(kFireBlockSlots);
  std::int32_t fire = 0;
  std::int32_t result = 0;
  // While blocked, fire and the result stay 0, so no new rising crossing can restart the timer.
  if (*blocked == 0) {
    fire = request >= 1 && count < limit ? 1 : 0;
    result = fire;
    // Forcing overrides the limit but needs COUNT >= 1. It still counts as a pulse and starts the
    // block.
    if (force >= 1 && count >= 1) {
      fire = 1;
      result = -1;
    }
  }
  double end;
  std::int32_t state;
  // Only a change of fire from 0 to 1 starts a block. With TBLOCK 0.01 and a pulse at TIME 0.1,
  // end is 0.11 and the block holds until time_reached(0.11).
  if (cross_zero(s[kLastFire], fire - 0.5).direction == 1) {
    end = TIME + tblock;
    state = 1;
  } else {
    state = static_cast<std::int32_t>(std::lround(s[kOut]));
    end = s[kEnd];
  }
  const std::int32_t out = time_reached(end) ? 0 : state;
  s[kOut] = out;
  s[kEnd] = end;
  *blocked = out;
  return result;
}

}  // namespace

void SIX_ANGLES(const std::int32_t& DEG, double* ANG) {
  if (DEG != 0) {
    // Only ANG(1) is converted. Each later angle is 60 below the one before, plus 360 when
    // negative: 30 degrees gives 30, 330, 270, 210, 150, 90.
    ANG[0] *= kRadToDeg;
    for (int k = 1; k < 6; ++k) {
      ANG[k] = ANG[k - 1] - 60.0;
      if (ANG[k] < 0.0) ANG[k] += 360.0;
    }
  } else {
    for (int k = 1; k < 6; ++k) {
      ANG[k] = ANG[k - 1] - kThirdPi;
      if (ANG[k] < 0.0) ANG[k] += kTwoPi;
    }
  }
}

std::int32_t FIRE_BLOCK(const std::int32_t& REQUEST, const std::int32_t& FORCE, const std::int32_t& LIMIT,
                        const std::int32_t& COUNT, const double& TBLOCK) {
  return fire_block(REQUEST, FORCE, LIMIT, COUNT, TBLOCK);
}

std::int32_t FIRE_LIMIT_CHK(const std::int32_t& LIMIT) {
  *stor_take<StorFamily::RTCI>(1) = LIMIT;
  return LIMIT;
}

void FIRE_LIMIT_RUN(const std::int32_t& REQUEST, const std::int32_t& FORCE, const std::int32_t& COUNT,
                    std::int32_t& FIRE, const double& TBLOCK) {
  // The RTCI word written by FIRE_LIMIT_CHK, read back without any check.
  const std::int32_t limit = *stor_take<StorFamily::RTCI>(1);
  FIRE = fire_block(REQUEST, FORCE, limit, COUNT, TBLOCK);
}

void VALVE_ANGLES6(const double* THETA, const double* D, const double& ALPHA, const double& F, double& LAST,
                   double& MEAN, double& LEAST) {
  std::int32_t* armed = stor_take<StorFamily::STORI>(kValveCount);
  double* latch = stor_take<StorFamily::STORF>(kValveCount);
  double* prev = stor_take<StorFamily::STOR>(kValveCount);  // THETA(j) - ALPHA of the last call
  bool fired[kValveCount];
  double g[kValveCount];
  int nfired = 0;
  for (int j = 0; j < kValveCount; ++j) {
    g[j] = D[j] * F * 360.0;
    const bool rising = cross_zero(prev[j], THETA[j] - ALPHA).direction == 1;
    fired[j] = false;
    // A first rising crossing only arms the valve. The valve fires on the next step. It is
    // disarmed unless that step brings another rising crossing, which keeps it armed.
    if (rising) {
      if (armed[j] == 0) {
        armed[j] = 1;
      } else {
        fired[j] = true;
      }
    } else if (armed[j] != 0) {
      fired[j] = true;
      armed[j] = 0;
    }
    if (fired[j]) ++nfired;
  }
  // A valve that fired alone latches 1. When another valve fires, every valve that did not fire
  // latches 0. Valves that fired together keep their latch.
  if (!ISINITSTEP) {
    for (int j = 0; j < kValveCount; ++j) {
      const bool other = nfired - (fired[j] ? 1 : 0) > 0;
      if (fired[j] && !other) latch[j] = 1.0;
      if (!fired[j] && other) latch[j] = 0.0;
    }
  }
  double last = 0.0;
  double sum = 0.0;
  double least = g[0];
  for (int j = 0; j < kValveCount; ++j) {
    last += g[j] * latch[j];
    sum += g[j];
    least = std::min(least, g[j]);
  }
  LAST = last;
  MEAN = sum * kSixth;
  LEAST = least;
}

void ZC_ANGLE(const double& A, const double& B, double& ANGLE, const std::int32_t& TRIGGER, const double& F,
              std::int32_t& NEW) {
  enum Slot { kLastA, kLastB };
  enum Word { kStart, kAngle };
  enum Flag { kStarted, kByA, kByB, kArmed };
  double* s = stor_take<StorFamily::STOR>(kZcAngleSlots);
  double* w = stor_take<StorFamily::STORF>(kZcAngleWords);
  std::int32_t* flag = stor_take<StorFamily::STORI>(kZcAngleFlags);
  if (ISINITSTEP) {
    std::fill(flag, flag + kZcAngleFlags, 0);
    w[kStart] = 0.0;
    w[kAngle] = 0.0;
  }
  const bool event_a = cross_zero(s[kLastA], A).direction == -1;
  const bool event_b = cross_zero(s[kLastB], B).direction == 1;
  // Arming persists until a measurement completes. The init step clears it.
  if (TRIGGER > 0) flag[kArmed] = 1;
  double angle = w[kAngle];
  NEW = 0;
  if (flag[kArmed] != 0) {
    if (flag[kStarted] == 0) {
      // Events of A and B in the same step start nothing. The first lone event records the start
      // time and which signal began.
      if (event_a != event_b) {
        flag[kStarted] = 1;
        flag[event_a ? kByA : kByB] = 1;
        w[kStart] = TIME;
      }
    } else if ((flag[kByA] != 0 && event_b) || (flag[kByB] != 0 && event_a)) {
      // With F 50 and 2 ms between the events, span is 0.002 * 50 * 360 = 36 degrees.
      const double span = (TIME - w[kStart]) * F * 360.0;
      angle = flag[kByA] != 0 ? span : -span;
      NEW = 1;
      // kArmed is cleared too, so the next measurement needs TRIGGER > 0 again.
      std::fill(flag, flag + kZcAngleFlags, 0);
    }
  }
  ANGLE = angle;
  w[kAngle] = angle;
}

namespace {

// The knee H of both characteristics from the limited voltage V.
inline double knee(double v) { return 1.0 - v < 0.1 ? 0.5 * (1.0 - v) : 0.1; }

}  // namespace

void LIMIT_CHAR(const double& P1, const double& P2, const double& P3, const double& P4, const double& P5,
                const double& P6, double& C, double& R) {
  const double v = std::min(1.0, std::max(0.01, std::abs(P4)));
  const double u = std::max(0.001, std::abs(P2));
  double d = std::abs(P6);
  if (d > v) d = 0.9 * v;
  const double m = std::max(0.009, d);
  const double e = std::min(std::abs(P3), std::abs(P5));
  const double h = knee(v);
  double r = std::abs(P1) / (std::abs(P2) + 0.001);
  double c;
  // Three pieces of C: with v 0.8 (h 0.1) and m 0.09, u 0.1 falls below h + m and gives C =
  // (0.1/0.091 + 1) * 0.1, about 0.21.
  if (u < h + m) {
    c = (h / (m + 0.001) + 1.0) * u;
  } else if (u < v) {
    c = u + h;
  } else {
    c = std::max(v + h, u);
  }
  if (u <= m) {
    r = std::min(r, e);
  } else if (u < v) {
    // Between m and v, the bound on R follows a line from about (m, e) to (v, |P1|/v).
    const double k = (v - m) / (std::abs(P1) / (v + 0.001) + 1e-5 - e);
    const double y = (u - m + e * k) / (k + 0.001);
    r = std::min(r, y);
  }
  C = c;
  R = std::min(r, std::abs(P3));
}

void LIMIT_CHAR_COS(const double& P1, const double& P2, const double& P3, const double& A4, const double& A5,
                    const double& A6, const double& P7, const double& P8, const double& P9, const double& P10,
                    double& C, double& R) {
  enum Slot { kKnown, kSlope, kOffset };
  double* s = stor_take<StorFamily::STOR>(kLimitCharCosSlots);
  const double v = std::min(1.0, std::max(0.01, std::abs(P8)));
  const double u = std::max(0.001, std::abs(P3));
  double d = std::abs(P10);
  if (d > v) d = 0.9 * v;
  const double m = std::max(0.009, d);
  const double e = std::min(std::abs(P7), std::abs(P9));
  const double p = std::max(0.01, P2);
  const double h = knee(v);
  const double c4 = std::cos(A4);
  const double c5 = std::cos(A5);
  const double c6 = std::cos(A6);
  double c = (c4 + std::sqrt(std::max(0.0, c4 * c4 - std::abs(P1) / (p + 0.001) * (c5 * c5 - c6 * c6)))) * u /
             (std::max(0.01, c5 + c6) + 0.001);
  double r = std::abs(P1) / (c + 0.001);
  if (v > u) c = u < h + m ? (h / (m + 0.001) + 1.0) * u : std::min(u + h, v);
  if (u <= m) {
    r = std::min(r, e);
  } else if (v <= u) {
    s[kKnown] = 0.0;
  } else {
    // The segment is computed on the first entry into (m, v) and kept, even across u <= m. It is
    // recomputed only after u has reached v.
    if (s[kKnown] < 0.5) {
      const double k = (v - m) / (1e-5 - e + p / (v + 0.001));
      s[kSlope] = k;
      s[kOffset] = m - e * k;
      s[kKnown] = 1.0;
    }
    const double y = (u - s[kOffset]) / (s[kSlope] + 0.001);
    r = std::min(r, y);
  }
  C = c;
  R = std::min(r, std::abs(P7));
}

}  // namespace kalvo
