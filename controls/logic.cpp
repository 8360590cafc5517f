#include "controls/logic.hpp"

#include <cmath>

#include "controls/blocks.hpp"
#include "controls/events.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/step_instants.hpp"

namespace kalvo {

namespace {

// A logic level stored as a real, back to its integer.
inline std::int32_t level_of(double v) { return static_cast<std::int32_t>(std::lround(v)); }

// Rising edge of a logic input: its crossing of 0.5.
inline bool rising_edge(double& prev, double in) { return cross_zero(prev, in - 0.5).direction == 1; }

// The up/down timer's range and the level from which it reads 1.
constexpr double kUpdownLow = -8.0;
constexpr double kUpdownHigh = 11.0;
constexpr double kUpdownOn = 8.0;
constexpr double kUpdownRate = 16.0;

}  // namespace

std::int32_t EDGE_MONOSTABLE(const std::int32_t& IN, const double& DURATION) {
  enum Slot { kLastIn, kOut, kEnd };
  double* s = stor_take<StorFamily::STOR>(kEdgeMonostableSlots);
  double end;
  std::int32_t state;
  if (rising_edge(s[kLastIn], IN)) {
    end = TIME + DURATION;
    state = 1;
  } else {
    state = level_of(s[kOut]);
    end = s[kEnd];
  }
  const std::int32_t out = time_reached(end) ? 0 : state;
  s[kOut] = out;
  s[kEnd] = end;
  return out;
}

void FLIPFLOP_SR(const std::int32_t& S, const std::int32_t& R, const std::int32_t& SET, const std::int32_t& CLEAR,
                 const std::int32_t& CLOCK, std::int32_t& Q, std::int32_t& QB) {
  enum Slot { kQ, kLastClock };
  double* s = stor_take<StorFamily::STOR>(kFlipflopSlots);
  const std::int32_t held = level_of(s[kQ]);
  std::int32_t q = held;
  if (rising_edge(s[kLastClock], CLOCK)) {
    if (S < 1 && R >= 1) q = 0;
    if (S >= 1 && R < 1) q = 1;
  }
  if (SET < 1 && CLEAR >= 1) q = 0;
  if (SET >= 1 && CLEAR < 1) q = 1;
  if (static_cast<std::int64_t>(SET) * CLEAR >= 1) q = held;
  Q = q;
  QB = 1 - q;
  s[kQ] = q;
}

std::int32_t ON_DELAY(const std::int32_t& ENABLE, const double& DELAY) {
  double* s = stor_take<StorFamily::STOR>(kOnDelaySlots);  // remaining delay
  if (ISINITSTEP) s[0] = DELAY;
  if (ENABLE < 1) {
    s[0] = DELAY;
    return 0;
  }
  s[0] -= DELT;
  return time_run_out(s[0]) ? 1 : 0;
}

double LAG_LIMITED(const double& X, const double& T, const double& LO, const double& HI) {
  enum Slot { kOut, kLastIn };
  double* s = stor_take<StorFamily::STOR>(kLagLimitedSlots);
  const double h = 0.5 * DELT;
  double y = ((s[kLastIn] + X) * h + (T - h) * s[kOut]) / (h + T);
  y = std::max(LO, std::min(HI, y));
  s[kOut] = y;
  s[kLastIn] = X;
  return y;
}

void ONOFF_DELAY(const std::int32_t& ON, const std::int32_t& OFF, const double& TON, const double& TOFF,
                 const std::int32_t& INITIAL, std::int32_t& OUT) {
  enum State { kOff = 0, kSwitchingOn = 1, kOn = 2, kSwitchingOff = 3 };
  double* timer = stor_take<StorFamily::STORF>(kOnoffDelayWords);
  std::int32_t* state = stor_take<StorFamily::STORI>(kOnoffDelayWords);
  if (ISINITSTEP) {
    if (INITIAL == 0) *state = kOff;
    if (INITIAL == 1) *state = kOn;
  }
  switch (*state) {
    case kOff:
      OUT = 0;
      if (ON > 0) {
        *state = kSwitchingOn;
        *timer = TON;
      }
      break;
    case kSwitchingOn:
      *timer -= DELT;
      if (steps_below(*timer / DELT, 0.5)) {
        OUT = 1;
        *state = kOn;
      } else {
        OUT = 0;
      }
      break;
    case kOn:
      OUT = 1;
      if (OFF > 0) {
        *state = kSwitchingOff;
        *timer = TOFF;
      }
      break;
    case kSwitchingOff:
      *timer -= DELT;
      if (steps_below(*timer / DELT, 0.5)) {
        OUT = 0;
        *state = kOff;
      } else {
        OUT = 1;
      }
      break;
    default:
      break;  // a state not of this block: OUT untouched
  }
}

std::int32_t UPDOWN_TIMER(const std::int32_t& UP, const std::int32_t& DOWN, const double& TUP, const double& TDOWN,
                          const std::int32_t& INITIAL) {
  enum Slot { kUpRate, kDownRate, kLevel };
  double* s = stor_take<StorFamily::STOR>(kUpdownTimerSlots);
  if (ISINITSTEP) {
    // A zero time takes the change in one step rather than dividing by 0.
    s[kUpRate] = TUP != 0.0 ? kUpdownRate / TUP : (kUpdownHigh - kUpdownLow) / DELT;
    s[kDownRate] = TDOWN != 0.0 ? kUpdownRate / TDOWN : (kUpdownHigh - kUpdownLow) / DELT;
    s[kLevel] = INITIAL > 0 ? kUpdownHigh : kUpdownLow;
  }
  const double change = (UP * s[kUpRate] - DOWN * s[kDownRate]) * DELT;
  double sum = change + s[kLevel];
  // A ramp time of a whole number of steps brings the level onto the
  // threshold after that many steps, and the sum of the steps' changes
  // onto its last bits: a sum within a millionth of this step's change of
  // the threshold is the threshold, and is kept as such. The limiter comes
  // after, so a level it holds at -8 or 11 stays at its limit.
  if (change != 0.0 && steps_on_grid((sum - kUpdownOn) / change) == 0.0) sum = kUpdownOn;
  const double level = LIMITER(kUpdownLow, kUpdownHigh, sum);
  s[kLevel] = level;
  return level >= kUpdownOn ? 1 : 0;
}

void XOR_SIGN(const double& A, const double& B, double& Y) {
  enum Slot { kLastSignA, kLastXor, kSign };
  double* s = stor_take<StorFamily::STOR>(kXorSignSlots);
  const double sa = A > 0.0 ? 1.0 : 0.0;
  const double sb = B > 0.0 ? 1.0 : 0.0;
  const double x = std::min(1.0, (1.0 - sa) * sb + (1.0 - sb) * sa);
  const bool a_changed = cross_zero(s[kLastSignA], sa - 0.5).direction != 0;
  const bool x_rose = cross_zero(s[kLastXor], x - 0.5).direction == 1;
  if (x_rose) s[kSign] = a_changed ? 1.0 : -1.0;
  Y = x * s[kSign];
}

}  // namespace kalvo
