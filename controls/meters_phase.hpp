#pragma once
// Phase meters: the phase of a signal ahead of a reference sinusoid from
// the times of the minima of their absolute values (PHASEDIFF), and the
// phase angle of one signal (PHASE1) or of a three-phase set (PHASE3)
// against a reference angle advancing at F Hz, from two orthogonal
// components smoothed by TFF_POLE.

#include <cstdint>

namespace kalvo {

inline constexpr std::int32_t kPhaseDiffSlots = 10;
inline constexpr std::int32_t kPhase1Words = 3;  // STORF, before the two TFF_POLE slices
inline constexpr std::int32_t kPhase3Words = 1;

// Radians by which X leads AMP sin(PHI degrees + W TIME).
double PHASEDIFF(const double& X, const double& PHI, const double& W, const double& AMP);
// OUT: the phase angle, in degrees when DEG is 1; MODE 1 refers it to a
// sine, any other value to a cosine. F must be above 0.
void PHASE1(const std::int32_t& DEG, const std::int32_t& MODE, const double& X, const double& T, const double& F,
            double& OUT);
void PHASE3(const std::int32_t& DEG, const std::int32_t& MODE, const double& VA, const double& VB,
            const double& VC, const double& T, const double& F, double& OUT);

}  // namespace kalvo
