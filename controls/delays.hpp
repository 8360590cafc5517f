#pragma once
// Transport delays of control signals: a ring (or shift register) of c
// samples taken every Ts = T/c seconds; the output is the oldest sample or,
// in the interpolating forms, a blend of the two oldest by the time left to
// the next sample.
//
// Old forms on STOR at NEXC, slice lengths:
//   DELAY_SAMPLED  c + 2   (c = min(N, nint(T/DELT)), T/DELT on the step grid)
//   DELAY_INTERP   c + 3   (the same c)
//   DELAY_SHIFT    N + 2
// Check/run pairs: DELAY_CHK stores Ts, c and the interpolation flag in the
// run-time constants, DELAY_RUN takes 1 + B STORF words and 1 STORI word
// (B = c + 1 with interpolation, max(c, 1) without); DELAY2_CHK/DELAY2_RUN
// add the preset value and fill flag, and a sample count in a second STORI
// word, so that the sampling instants stay exact multiples of Ts.
//
// Write positions are kept as absolute indices into STOR (as a real) or
// STORF (in STORI). A delay shorter than its forms can hold (c < 1: T below
// half a step, or below one step when interpolating in the pairs; N < 1; a
// negative T or N) passes its input through, with the slice of c = 0.

#include <cstdint>

namespace kalvo {

// Samples of a delay line for its arguments (0 when the line passes its
// input through): what the slice lengths above are formed from.
std::int32_t delay_samples_nearest(double T, std::int32_t N);
std::int32_t delay_samples_whole(double T, std::int32_t N);

double DELAY_SAMPLED(const double& T, const std::int32_t& N, const double& X);
double DELAY_INTERP(const double& T, const std::int32_t& N, const double& X);
double DELAY_SHIFT(const double& T, const std::int32_t& N, const double& X);

void DELAY_CHK(const std::int32_t& INTERP, const std::int32_t& N, const double& T);
void DELAY_RUN(const double& X, double& Y);

void DELAY2_CHK(const std::int32_t& INTERP, const std::int32_t& N, const std::int32_t& FILL, const double& T,
                const double& X0);
void DELAY2_RUN(const double& X, double& Y);

}  // namespace kalvo
