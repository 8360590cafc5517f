#pragma once
// Instants of the models against the step's TIME.
//
// TIME is formed afresh every step as CURSTEP times DELT0, while a model's
// instants are formed its own way: a start time plus a duration, the last
// sampling instant plus a period, a count times a period, a time left that
// is counted down by DELT, or a value read back from a snapshot, which
// keeps 16 significant digits. An instant meant to lie on a step (a delay,
// duration or period of a whole number of steps) then differs from that
// step's TIME in its last bits, on either side, and a plain comparison
// would take it on its step or on the next one as the rounding falls.
//
// So every comparison of TIME with an instant goes through these tests,
// in which an instant within a millionth of a step of TIME is TIME's own:
// an instant on the step grid is taken on its step, as exact arithmetic
// would take it, and an instant between two steps is taken on the step it
// always was. Models whose own definition already compares with an
// allowance of their own (a fraction of a step added to an end time or
// subtracted from a difference) keep it and do not use these.
//
// The same holds for a quantity measured in steps: a duration typed in
// seconds and divided by DELT (a travel time, a delay, a period, a line's
// length over the distance a wave covers in one step) is meant as a whole
// number of steps, or as a threshold in steps, as often as not, and comes
// out a few ulps to either side of it. Within a millionth of a step it is
// that number before it is truncated, rounded to the nearest whole or
// compared; a value farther away gives what it always gave.

#include <cmath>
#include <cstdint>

#include "base/nint.hpp"
#include "include/s0.hpp"

namespace kalvo {

// Instants closer to TIME than this are TIME's own, s.
inline double same_instant() { return 1e-6 * DELT; }

// TIME >= t: the instant t has come.
inline bool time_reached(double t) { return TIME >= t - same_instant(); }

// TIME > t: the instant t lies behind this step.
inline bool time_passed(double t) { return TIME > t + same_instant(); }

// TIME < t: the instant t is still to come (not reached).
inline bool time_before(double t) { return TIME < t - same_instant(); }

// TIME <= t: the instant t is not yet behind this step (not passed).
inline bool time_not_passed(double t) { return TIME <= t + same_instant(); }

// A time left, counted down by DELT every step, has run out (left <= 0).
inline bool time_run_out(double left) { return left <= same_instant(); }

// ---- quantities measured in steps ---------------------------------------

// The allowance of a quantity in steps: a millionth of a step.
inline constexpr double kStepAllowance = 1e-6;

// STEPS within the allowance of a whole number is that number.
inline double steps_on_grid(double steps) {
  const double whole = std::nearbyint(steps);
  return std::fabs(steps - whole) <= kStepAllowance ? whole : steps;
}

// STEPS to the nearest whole number, halves away from zero, a value within
// the allowance of a half being the half (saturating as nint does).
inline std::int32_t nearest_steps(double steps) { return nint(steps + std::copysign(kStepAllowance, steps)); }

// STEPS lies below the threshold AT (in steps), and not within the
// allowance of it.
inline bool steps_below(double steps, double at) { return steps < at - kStepAllowance; }

// STEPS lies above the threshold AT (in steps), and not within the
// allowance of it.
inline bool steps_above(double steps, double at) { return steps > at + kStepAllowance; }

// An instant formed from the last one plus a period: a sum within the
// allowance of a step is put back on that step (the product TIME is formed
// from), so that the rounding of a long chain of sums does not drift off
// the grid; an instant between two steps is left as it is.
inline double instant_on_grid(double t) {
  const double k = steps_on_grid(t / DELT);
  return k == std::trunc(k) ? k * DELT : t;
}

// ---- whole steps as a limit ---------------------------------------------
//
// Where a whole number of steps is a limit that a count or an interval
// keeps (a line cut into segments no shorter than a wave travels in one
// step, a delay's samples or a scanner's samples at least a step apart),
// a value just below the whole number is short of the limit, and taking
// it as the whole number breaks the limit by that shortfall at every step,
// which adds up. There a millionth is far too much: only the rounding of
// the decimal values the quantity was divided from is forgiven, a relative
// difference of 1e-12, far above the few ulps such a quotient is off and
// far below any shortfall that was meant.

// The rounding of a quotient of typed decimal values, relative.
inline constexpr double kTypedRounding = 1e-12;

// STEPS truncated towards zero, a value short of a whole number by no more
// than the rounding of typed values being that number (not a number stays
// not a number).
inline double steps_truncated(double steps) {
  const double whole = std::nearbyint(steps);
  if (steps < whole && whole - steps <= kTypedRounding * whole) return whole;
  return std::trunc(steps);
}

// STEPS lies below the limit AT (in steps) by more than the rounding of
// typed values.
inline bool steps_short_of(double steps, double at) { return steps < at - kTypedRounding * at; }

}  // namespace kalvo
