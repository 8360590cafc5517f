#pragma once
// The on-line frequency scanner and its companions.
//
// ON_LINE_FFT samples a signal H = 2(N + 1) times per period of its
// fundamental F0, keeps the last H samples in a ring and, after every new
// sample, transforms the whole ring (slot 1 first) to give the magnitudes
// and phases of harmonics 1..N and the DC value over a sliding one-period
// window. An optional sixth-order Butterworth low-pass in front of the
// sampler (cut-off 0.84375 (N + 1) F0) suppresses aliasing, and its gain
// and phase are then taken out of the results. Slice: 55 + 4N STOR slots at
// NEXC and one STORF word (the filter's cut-off) at NSTORF.
//
// FFT_SPECTRUM is the transform and the output formulas on an array of
// samples; FFT_AAF_CORR the filter correction. LPF6_POLES is a sixth-order
// all-pole low-pass built like the anti-alias filter on coefficients of the
// caller (49 STOR slots); SEQ_COMPS turns the harmonic phasors of three
// phases into sequence components; FREQ_FROM_PH tracks the frequency from
// the drift of the fundamental's phase over one period (2 STOR slots).
//
// The transform works in place in work arrays of the program sized for the
// largest ring (2048 samples) and allocates nothing.

#include <cstdint>

#include "base/logical.hpp"

namespace kalvo {

inline constexpr std::int32_t kFftMaxSize = 2048;
inline constexpr std::int32_t kLpf6Slots = 49;
inline constexpr std::int32_t kFreqFromPhSlots = 2;

// STOR slots of a scanner of N harmonics.
constexpr std::int32_t online_fft_slots(std::int32_t n) { return 55 + 4 * n; }

// KIND 0: magnitudes as RMS values, else peak. FORM: 1 degrees, 2 radians
// + pi/2, 3 degrees + 90, else radians. FILTER 1: anti-alias filter on.
// UNUSED is neither read nor written. SLOT: the ring slot written in this
// step, 0 when no sample was taken. MAG, PH: N values each.
void ON_LINE_FFT(const std::int32_t& KIND, const std::int32_t& FORM, const std::int32_t& N,
                 const std::int32_t& FILTER, const std::int32_t& UNUSED, const double& F0, const double& U,
                 std::int32_t& SLOT, double* MAG, double* PH, double& DC);
// Peak magnitudes and phases (radians, cosine at sample 1) of harmonics
// 1..N and the DC value of the 2(N + 1) samples X.
void FFT_SPECTRUM(const double* X, const std::int32_t& N, double* MAG, double* PH, double& DC);
// Takes the anti-alias filter's gain and phase out of MAG and PH (radians).
void FFT_AAF_CORR(const std::int32_t& N, double* MAG, double* PH);

// 1 / (A6 s^6 + A5 s^5 + ... + A0) with s normalised to 2 pi FC; the
// discrete filter is rebuilt on the first step of a run from the data files
// and whenever bit 0 of REBUILD is set.
double LPF6_POLES(const double& U, const double& FC, const double& A0, const double& A1, const double& A2,
                  const double& A3, const double& A4, const double& A5, const double& A6, const Logical& REBUILD);
// Positive, negative and zero sequence of harmonics 1..N, in place: MA, MB,
// MC become |S1|, |S2|, |S0| and PA, PB, PC (radians in) their phases in
// form FORM.
void SEQ_COMPS(const std::int32_t& N, const std::int32_t& FORM, double* MA, double* MB, double* MC, double* PA,
               double* PB, double* PC);
// F: the frequency estimate, updated on calls with FLAG 1 from the phase
// change since the previous such call.
void FREQ_FROM_PH(const std::int32_t& FLAG, const std::int32_t& FORM, const double& PHASE, const double& FINIT,
                  double& F);

// Correction tables of the anti-alias filter, entries 1..1023: the gain
// |B(j k/864)| and its continuous phase, B the Butterworth denominator.
double AAF_GAIN(std::int32_t k);
double AAF_PHASE(std::int32_t k);

}  // namespace kalvo
