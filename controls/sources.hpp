#pragma once
// Periodic signals: the signal generator SGEN11, the sinusoidal branch
// sources ESYS1, EBR3P2 and EBR1P2 that write the source voltages EBR of
// source branches of the case's network before the solution of the step,
// the phase accumulator PHASE_ACC and ROT3PH, which advances a three-phase
// set by one time step.
//
// Each call takes its slices at the running pointers (STOR at NEXC, slot 1
// being STOR(NEXC + 1); STORF at NSTORF) and advances them before it
// returns. Constants are taken on the first step of a run from the data
// files (ISINITSTEP). Angles are in radians.

#include <cstdint>

namespace kalvo {

inline constexpr std::int32_t kSgen11Slots = 11;
inline constexpr std::int32_t kEsys1Slots = 1;
inline constexpr std::int32_t kEbrRampSlots = 1;  // EBR3P2, EBR1P2
inline constexpr std::int32_t kPhaseAccWords = 2;  // STORF: PHASE_ACC, EBR3P2, EBR1P2
inline constexpr std::int32_t kRot3phSlots = 2;

// Signal generator switched on at T0: N = 1 a sine, N = 2 a three-level
// square wave (+-A for a quarter period around each crest of the sine, 0
// between), N >= 3 the harmonics max(M, 1) .. N of F in equal parts, scaled
// by A/(0.7285 (number of harmonics)). The amplitude ramps up over NR
// periods of the lowest harmonic and holds for NF periods; 0 outside.
// Wrong arguments print the catalogue's notice and give 0 for the run.
double SGEN11(const std::int32_t& N, const double& A, const double& F, const std::int32_t& M,
              const std::int32_t& NR, const std::int32_t& NF, const double& T0);

// A balanced three-phase set of amplitude A, angular frequency W (rad/s)
// and phase PHI written into EBR of branches |BRA|, |BRB|, |BRC| of
// subsystem |SS|; a negative branch number reverses that phase, a negative
// SS gives the line-to-line set (sqrt 3 A, leading by 30 degrees), a
// negative W ramps the amplitude up over the first three cycles.
void ESYS1(const std::int32_t& SS, const std::int32_t& BRA, const std::int32_t& BRB, const std::int32_t& BRC,
           const double& A, const double& W, const double& PHI);
// A balanced three-phase set of amplitude A (ramped from 0 over TRAMP
// seconds when TRAMP > DELT) on the accumulated phase of W, into EBR of
// branches BRA, BRB, BRC of subsystem SS; a negative branch number stops
// the run.
void EBR3P2(const std::int32_t& SS, const std::int32_t& BRA, const std::int32_t& BRB, const std::int32_t& BRC,
            const double& A, const double& W, const double& PHI, const double& TRAMP);
// One phase of the same into EBR of branch BR; DC non-zero writes the
// (ramped) amplitude itself.
void EBR1P2(const std::int32_t& SS, const std::int32_t& BR, const double& A, const double& W, const double& PHI,
            const double& TRAMP, const std::int32_t& DC);
// The phase of angular frequency W accumulated over the calls, kept within
// one turn either side of 0 ((0, 2 pi] while it grows, [-2 pi, 0) while it
// falls).
double PHASE_ACC(const double& W);
// AO, BO, CO: the set A, B, C rotated by one step at F Hz (F taken on the
// first step), the cosine of the step angle taken as 1 - w^2.
void ROT3PH(const double& A, const double& B, const double& C, double& AO, double& BO, double& CO,
            const double& F);

}  // namespace kalvo
