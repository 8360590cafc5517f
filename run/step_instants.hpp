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

}  // namespace kalvo
