// A case of one module, "Timers", without network: delays, monostables and
// timers whose periods and durations are whole numbers of steps, 1 to 12,
// so that every instant they take lies on the step grid. The input of the
// delays is TIME; the timers are started every 32 steps. Output channels,
// for k = 1 to 12 in turn: the seven delay forms (two samples of k steps
// each: DELAY_SAMPLED, DELAY_INTERP, DELAY_SHIFT, DELAY_RUN without and
// with interpolation, DELAY2_RUN without and with interpolation), then
// MONOSTABLE, EDGE_MONOSTABLE, PULSE_TIMER (delay and width of k steps) and
// FIRE_BLOCK (a steady request, blocked for k steps after each firing).
#include <cstdint>

#include "controls/blocks.hpp"
#include "controls/delays.hpp"
#include "controls/events.hpp"
#include "controls/firing.hpp"
#include "controls/logic.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

namespace {

constexpr int kLongest = 12;    // the longest period or duration, steps
constexpr int kChannels = 11;   // channels of each k
constexpr int kEvery = 32;      // steps between two starts of the timers

constexpr ModuleLayout kTimers{"Timers", 0, 0, 0, 0, kLongest * kChannels, 0};

// k steps, as the case's data would give it: a number of seconds.
double Steps(int k) { return k * DELT; }

double DelayRun(double x) {
  double y = 0.0;
  DELAY_RUN(x, y);
  return y;
}

double Delay2Run(double x) {
  double y = 0.0;
  DELAY2_RUN(x, y);
  return y;
}

void Timers_DSDYN() {
  const ModuleSlices s = DYN_ENTER(kTimers);
  const int phase = CURSTEP % kEvery;
  const std::int32_t start = phase == 1 ? 1 : 0;
  const std::int32_t level = phase >= 1 && phase < kEvery / 2 ? 1 : 0;
  const std::int32_t request = CURSTEP >= 1 ? 1 : 0;
  std::int32_t ch = s.ogb;
  for (int k = 1; k <= kLongest; ++k) {
    const double t = Steps(2 * k);
    OGB(++ch) = DELAY_SAMPLED(t, 2, TIME);
    OGB(++ch) = DELAY_INTERP(t, 2, TIME);
    OGB(++ch) = DELAY_SHIFT(t, 2, TIME);
    OGB(++ch) = DelayRun(TIME);
    OGB(++ch) = DelayRun(TIME);
    OGB(++ch) = Delay2Run(TIME);
    OGB(++ch) = Delay2Run(TIME);
    OGB(++ch) = MONOSTABLE(start, Steps(k));
    OGB(++ch) = EDGE_MONOSTABLE(level, Steps(k));
    OGB(++ch) = PULSE_TIMER(Steps(k), Steps(k), start ? 0.0 : 1.0, 0.5, 0.0, 1.0);
    OGB(++ch) = FIRE_BLOCK(request, 0, 1, 0, Steps(k));
  }
  DYN_LEAVE(kTimers);
}

void Timers_DSOUT() {
  OUT_ENTER(kTimers);
  OUT_LEAVE(kTimers);
}

void Timers_BEGIN1() {
  BEGIN_ENTER(kTimers);
  for (int k = 1; k <= kLongest; ++k) {
    const double t = Steps(2 * k);
    DELAY_CHK(0, 2, t);
    DELAY_CHK(1, 2, t);
    DELAY2_CHK(0, 2, 0, t, 0.0);
    DELAY2_CHK(1, 2, 0, t, 0.0);
  }
}

void Timers_BEGIN2() { BEGIN_ENTER(kTimers); }

const CaseModule kTimersModule{"Timers", &Timers_DSDYN, &Timers_DSOUT, &Timers_BEGIN1, &Timers_BEGIN2};
const CaseModuleRegistration kTimersRegistration(kTimersModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
