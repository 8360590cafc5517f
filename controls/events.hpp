#pragma once
// Zero-crossing detectors and the pulse, latch, monostable and sampler
// blocks that pass switching events on within a step.
//
// An event leaves as an event pair, two reals as the generated code passes
// them: PAIR[0] the value after the step (a pulse or latch state 1.0 or
// 0.0, or a crossing direction +1, -1, 0), PAIR[1] the time in seconds by
// which the event precedes TIME (0 < offset <= DELT; 0 when there was none).
// Pulse and latch events carry at least 1e-5 DELT, so that an event always
// has a positive offset. The power-electronic switch takes such a pair as
// its gate and offset.
//
// Slices: STOR at NEXC (slot 1 is STOR(NEXC + 1)) and STORF at NSTORF,
// advanced before the block returns.

#include <cstdint>

namespace kalvo {

// A crossing of a signal through zero between the last call and this one,
// taking the signal as linear over the step.
struct Crossing {
  std::int32_t direction = 0;  // +1 rising, -1 falling, 0 none
  double offset = 0.0;         // time of the crossing before TIME
};

// The crossing rule of every detector of the library: with P the value
// stored at the last call (in PREV) and X the present value, p < 0 <= x
// rises and p > 0 >= x falls (a previous value of exactly 0 never crosses);
// the offset is DELT x/(x - p), DELT/2 when |x - p| <= 1e-30. On the first
// step of a run from the data files nothing crosses. X is stored in PREV.
Crossing cross_zero(double& PREV, double X);

// Smallest offset that a pulse or latch event reports, in steps.
inline constexpr double kMinEventOffset = 1e-5;

inline constexpr std::int32_t kZcdSlots = 1;
inline constexpr std::int32_t kSononSlots = 1;
inline constexpr std::int32_t kSononWords = 2;  // STORF
inline constexpr std::int32_t kBinonSlots = 2;
inline constexpr std::int32_t kBinonWords = 1;  // STORF
inline constexpr std::int32_t kMonostableSlots = 2;
inline constexpr std::int32_t kSamplerSlots = 5;

// PAIR = (direction, offset) of a crossing of X through 0.
void KALVO_ZCD(const double& X, double* PAIR);
// The direction only.
std::int32_t ZCD_DIR(const double& X);
// The direction, the offset into OFFSET; prints its obsolete notice.
std::int32_t IZCD1(const double& X, double& OFFSET);

// A pulse of WIDTH seconds started (or restarted) by a rising crossing of
// X - REF while ENABLE is non-zero; PAIR = (pulse state, offset of the
// start). The end of the pulse is not interpolated.
void KALVO_SONON(const double& X, const double& REF, const double& WIDTH, const std::int32_t& ENABLE,
                 double* PAIR);
// KALVO_SONON with REF = 0, returning the state; prints its obsolete notice.
double SONON3(const double& X, const double& WIDTH, const std::int32_t& ENABLE, double& OFFSET);

// A latch set by a rising crossing of XON - REFON and reset by a rising
// crossing of XOFF - REFOFF (the reset wins in a step that has both); held
// at 0 while ENABLE is 0. PAIR = (latch state, offset of the event).
void KALVO_BINON(const double& XON, const double& REFON, const double& XOFF, const double& REFOFF,
                 const std::int32_t& ENABLE, double* PAIR);
// KALVO_BINON with both references 0, returning the state; prints its
// obsolete notice.
double BINON3(const double& XON, const double& XOFF, const std::int32_t& ENABLE, double& OFFSET);

// 1 for DURATION seconds from the last step with TRIGGER >= 1, else 0.
std::int32_t MONOSTABLE(const std::int32_t& TRIGGER, const double& DURATION);

// X sampled and held: by its own clock of F Hz (EXTERNAL = 0; the first
// sample one period into the run) or when TRIGGER > 0 (EXTERNAL non-zero),
// the input interpolated back to the sampling instant (OFFSET before TIME).
double SAMPLER(const double& X, const double& F, const std::int32_t& TRIGGER, const double& OFFSET,
               const std::int32_t& EXTERNAL);

}  // namespace kalvo
