#pragma once
// Frequency-dependent phase-domain lines: the one-step recursion constants
// of a pole term, the running counters of the line input, and the
// per-step update.

#include <complex>
#include <cstdint>

#include "include/s2.hpp"

namespace kalvo::lines {

using Cplx = std::complex<double>;

// The running counters of the phase-domain input, over all such lines of
// the case (cleared with the storage before each run's case input, so a
// later run reads the same case into the same slots): the last history
// weight of the admittance, the last propagation residue, the value of the
// latter before the current line, and the last propagation constant.
inline std::int32_t& NPHYCSERC() { return DSLINTCNT[0]; }
inline std::int32_t& NPHHSERC() { return DSLINTCNT[1]; }
inline std::int32_t& PHHSERC0() { return DSLINTCNT[2]; }
inline std::int32_t& NPHPROP() { return DSLINTCNT[3]; }

// A pole term r / (s + p) over a step h with an input linear over the step:
// the state obeys x(t) = a x(t - h) + r new u(t) + r old u(t - h).
struct StepWeights {
  Cplx a, now, old;
};
StepWeights step_weights(Cplx p, double h);

// The recursion constants of a propagation pole for a delay with fraction
// f of a step: a whole step when f <= 0.01 or f >= 0.99, otherwise the step
// split at f. `pole5` the factor, `pole1` the weight of the previous
// interpolated input, `pole2` that of the older stored sample, `now` the
// instantaneous weight (the propagation constant gains Re(r now)).
struct PropagationWeights {
  Cplx pole5, pole1, pole2, now;
};
PropagationWeights propagation_weights(Cplx p, double f, double dt);

// The per-step update of every phase-domain line, in the order of the
// entry table.
void phase_domain_lines();

}  // namespace kalvo::lines
