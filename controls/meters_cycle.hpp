#pragma once
// Meters on samples taken N times per cycle of a frequency F, whatever the
// time step: the sampling clock (SAMPCLK), a sample and hold interpolated
// back to the sampling instant (SAMPHOLD), a moving average of the last N
// samples (MOVAVG) and RMS values over the last cycle of samples of one
// signal (CYCRMS), of the line-to-line voltages of three nodes (CYCRMS3V)
// and of three signals (CYCRMS3). State in STORF at NSTORF and STORI at
// NSTORI, word 0 first.
//
// The sampling interval D and the samples per cycle ns are fixed on the
// first step of a run from the data files: D = 1/(N F) and ns = N when
// N DELT F < 1, otherwise D = DELT and ns = 1/(F DELT) to the nearest whole
// number. A one-cycle RMS meter takes ns + 5 STORF words on every call.

#include <cstdint>

namespace kalvo {

inline constexpr std::int32_t kSampClkWords = 2;  // STORF, and 2 STORI words
inline constexpr std::int32_t kSampHoldWords = 2;
inline constexpr std::int32_t kCycRmsFixedWords = 5;  // STORF words besides the ring

// K: the sample number 1..NS on a sampling step, else 0; FRAC: the part of a
// step by which the sampling instant lies before TIME.
void SAMPCLK(const std::int32_t& N, const double& F, double& FRAC, std::int32_t& NS, std::int32_t& K);
void SAMPHOLD(const std::int32_t& K, const double& FRAC, const double& X, double& OUT);
double MOVAVG(const std::int32_t& K, const std::int32_t& N, const double& X, const double& INIT, double& OUT);
void CYCRMS(const std::int32_t& N, const double& F, const double& X, const double& SCALE, const double& INIT,
            double& OUT);
void CYCRMS3V(const std::int32_t& N, const std::int32_t& SS, const std::int32_t& NA, const std::int32_t& NB,
              const std::int32_t& NC, const double& F, const double& SCALE, const double& INIT, double& OUT);
void CYCRMS3(const std::int32_t& N, const double& A, const double& B, const double& C, const double& F,
             const double& SCALE, const double& INIT, double& OUT);

}  // namespace kalvo
