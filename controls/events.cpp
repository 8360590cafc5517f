/*
 * Each block takes its STOR slots, and STORF words where it has them, in a fixed order and keeps
 * its state there between calls. The detectors and the pulse and latch blocks all find crossings
 * through cross_zero, which also stores the present signal for the next call. The obsolete entry
 * points wrap the KALVO_ forms and print two console lines on every call.
 */
#include "controls/events.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/console.hpp"
#include "run/step_instants.hpp"

namespace kalvo {

namespace {

// The two console lines of an obsolete entry point, on every call.
void obsolete_notice(std::string_view line1, std::string_view line2) {
  console_write(line1);
  console_write(line2);
}

// Offset of an event of a pulse or latch: never below the smallest one.
inline double event_offset(double crossing_offset) { return std::max(kMinEventOffset * DELT, crossing_offset); }

}  // namespace

Crossing cross_zero(double& PREV, double X) {
  Crossing c;
  const double p = PREV;
  // PREV is updated before the first-step check, so the first step still seeds the previous value
  // for the next call.
  PREV = X;
  if (ISINITSTEP) return c;
  if (p < 0.0 && X >= 0.0) {
    c.direction = 1;
  } else if (p > 0.0 && X <= 0.0) {
    c.direction = -1;
  } else {
    return c;
  }
  const double d = X - p;
  // Linear interpolation over the step: with p = -1 and X = 3, d = 4 and the offset is 0.75 DELT,
  // the crossing three quarters of a step before TIME.
  c.offset = std::abs(d) > 1e-30 ? DELT * X / d : 0.5 * DELT;
  return c;
}

void KALVO_ZCD(const double& X, double* PAIR) {
  double* s = stor_take<StorFamily::STOR>(kZcdSlots);
  const Crossing c = cross_zero(s[0], X);
  PAIR[0] = c.direction;
  PAIR[1] = c.offset;
}

std::int32_t ZCD_DIR(const double& X) { return cross_zero(stor_take<StorFamily::STOR>(kZcdSlots)[0], X).direction; }

std::int32_t IZCD1(const double& X, double& OFFSET) {
  const Crossing c = cross_zero(stor_take<StorFamily::STOR>(kZcdSlots)[0], X);
  OFFSET = c.offset;
  obsolete_notice("Obsolete Function: IZCD1", "  Use Subroutine KALVO_ZCD instead.");
  return c.direction;
}

void KALVO_SONON(const double& X, const double& REF, const double& WIDTH, const std::int32_t& ENABLE,
                 double* PAIR) {
  enum Word { kState, kEnd };
  double* s = stor_take<StorFamily::STOR>(kSononSlots);  // X - REF of the last call
  double* f = stor_take<StorFamily::STORF>(kSononWords);
  const Crossing c = cross_zero(s[0], X - REF);
  double offset = 0.0;
  if (c.direction == 1 && ENABLE != 0) {
    f[kState] = 1.0;
    // The small margin past TIME + WIDTH keeps rounding in TIME from ending the pulse a step early
    // under the strict comparison below.
    f[kEnd] = TIME + WIDTH + 1e-6 * DELT;
    offset = event_offset(c.offset);
  }
  // The end test comes after a possible restart, so a pulse started in this step is not cleared at
  // once.
  if (TIME > f[kEnd]) f[kState] = 0.0;
  PAIR[0] = f[kState];
  PAIR[1] = offset;
}

double SONON3(const double& X, const double& WIDTH, const std::int32_t& ENABLE, double& OFFSET) {
  double pair[2];
  KALVO_SONON(X, 0.0, WIDTH, ENABLE, pair);
  OFFSET = pair[1];
  obsolete_notice("Obsolete Function: SONON3", "  Use Subroutine KALVO_SONON instead.");
  return pair[0];
}

void KALVO_BINON(const double& XON, const double& REFON, const double& XOFF, const double& REFOFF,
                 const std::int32_t& ENABLE, double* PAIR) {
  enum Slot { kOn, kOff };  // the two signals of the last call
  double* s = stor_take<StorFamily::STOR>(kBinonSlots);
  double* f = stor_take<StorFamily::STORF>(kBinonWords);  // the latch
  const Crossing on = cross_zero(s[kOn], XON - REFON);
  const Crossing off = cross_zero(s[kOff], XOFF - REFOFF);
  double offset = 0.0;
  // The order of the tests makes ENABLE = 0 override both events and makes the reset win over the
  // set.
  if (ENABLE == 0) {
    f[0] = 0.0;
  } else if (off.direction == 1) {
    f[0] = 0.0;
    offset = event_offset(off.offset);
  } else if (on.direction == 1) {
    f[0] = 1.0;
    offset = event_offset(on.offset);
  }
  PAIR[0] = f[0];
  PAIR[1] = offset;
}

double BINON3(const double& XON, const double& XOFF, const std::int32_t& ENABLE, double& OFFSET) {
  double pair[2];
  KALVO_BINON(XON, 0.0, XOFF, 0.0, ENABLE, pair);
  OFFSET = pair[1];
  obsolete_notice("Obsolete Function: BINON3", "  Use Subroutine KALVO_BINON instead.");
  return pair[0];
}

std::int32_t MONOSTABLE(const std::int32_t& TRIGGER, const double& DURATION) {
  enum Slot { kState, kEnd };
  double* s = stor_take<StorFamily::STOR>(kMonostableSlots);
  double end;
  std::int32_t state;
  if (TRIGGER >= 1) {
    end = TIME + DURATION;
    state = 1;
  } else {
    state = static_cast<std::int32_t>(std::lround(s[kState]));
    end = s[kEnd];
  }
  const std::int32_t out = time_reached(end) ? 0 : state;
  // The stored state is the output, so an expired pulse stays 0 until it is triggered again.
  s[kState] = out;
  s[kEnd] = end;
  return out;
}

double SAMPLER(const double& X, const double& F, const std::int32_t& TRIGGER, const double& OFFSET,
               const std::int32_t& EXTERNAL) {
  enum Slot { kLastSample, kLastInput, kHeld, kPeriod, kPeriodFreq };
  double* s = stor_take<StorFamily::STOR>(kSamplerSlots);
  if (ISINITSTEP) {
    s[kLastInput] = X;
    s[kHeld] = X;
  }
  if (EXTERNAL == 0) {
    bool changed = false;
    // The period is recomputed on the first step and whenever F moves by more than 1e-6; such a
    // step samples X itself, without interpolation.
    if (std::abs(s[kPeriodFreq] - F) > 1e-6 || ISINITSTEP) {
      // The period is at least one step; an F below 1e-10 gives 1e10 seconds.
      s[kPeriod] = F >= 1e-10 ? std::max(DELT, 1.0 / F) : 1e10;
      s[kPeriodFreq] = F;
      changed = true;
    }
    const double next = s[kLastSample] + s[kPeriod];
    // The -1e-6 DELT tolerance lets a sample due at TIME, up to rounding, be taken in this step.
    if (TIME - next > -1e-6 * DELT) {
      // The fraction of a step by which the sample is late blends back toward the last input: with
      // next = TIME - 0.25 DELT, held = X + 0.25 (last - X).
      s[kHeld] = changed ? X : X + std::max(0.0, (TIME - next) / DELT) * (s[kLastInput] - X);
      // The sample time advances from next rather than from TIME, so the clock stays on its own
      // grid.
      s[kLastSample] = next;
    }
  } else if (TRIGGER > 0) {
    s[kHeld] = (OFFSET >= 0.0 && OFFSET < DELT) ? X + (OFFSET / DELT) * (s[kLastInput] - X) : X;
  }
  s[kLastInput] = X;
  return s[kHeld];
}

}  // namespace kalvo
