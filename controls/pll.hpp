#pragma once
// Three-phase phase-locked loops. Each projects the normalised voltage
// space vector onto its angle estimate, turns the projection into a phase
// error, drives a proportional-integral frequency controller limited to a
// band around the nominal angular frequency and integrates the frequency
// into the angle.
//
// With V the normalising magnitude (the line-to-line RMS voltage gives a
// vector of unit length) and theta the angle: V_alpha = (va - (vb + vc)/2)
// k_alpha/V, V_beta = (vb - vc) k_beta/V, Vd = cos(theta) V_alpha +
// sin(theta) V_beta, Vq = sin(theta) V_alpha - cos(theta) V_beta. For
// va = sqrt(2/3) V sin(psi) and its balanced companions the loops lock with
// theta = psi (less the offset of the arc-tangent forms). Frequencies are
// in Hz, angles in radians, errors in degrees.

#include <cstdint>

namespace kalvo {

inline constexpr std::int32_t kPllSlots = 3;     // PLL_ASIN, PLL_ATAN_WIDE, PLL_ATAN
inline constexpr std::int32_t kPllRunWords = 2;  // STORF of PLL_RUN
inline constexpr std::int32_t kPllConstants = 2; // RTCF of PLL_CHK

// Arc-sine error, frequency band 0.8..1.2 F0, angle set on the first step
// so that its first advance brings it to 0. Returns F.
double PLL_ASIN(const double& VA, const double& VB, const double& VC, const double& KP, const double& KI,
                const double& V, const double& F0, double& F, double& THETA, double& ERR);
// Arc-tangent error less OFFSET, band 0.5..1.5 F0; until TIME passes TLOCK
// the angle is also corrected by the whole error at every step. Returns
// THETA.
double PLL_ATAN_WIDE(const double& VA, const double& VB, const double& VC, const double& KP, const double& KI,
                     const double& V, const double& F0, const double& OFFSET, const double& TLOCK, double& THETA,
                     double& ERR, double& F);
// The same with the band 0.8..1.2 F0.
double PLL_ATAN(const double& VA, const double& VB, const double& VC, const double& KP, const double& KI,
                const double& V, const double& F0, const double& OFFSET, const double& TLOCK, double& THETA,
                double& ERR, double& F);
// Run-time constants of PLL_RUN: 1/V (1 when V <= 1e-20) and the nominal
// angular frequency.
void PLL_CHK(const double& V, const double& F0);
// The arc-tangent loop with the band LOWER..UPPER times F0 (a boundary on
// the wrong side of 1 is warned about and replaced by 1.2 or 0.8). THETA is
// the angle of this step's projection, before the advance.
void PLL_RUN(const double& VA, const double& VB, const double& VC, const double& KP, const double& KI,
             const double& OFFSET, const double& TLOCK, const double& UPPER, const double& LOWER, double& THETA,
             double& ERR, double& F);

}  // namespace kalvo
