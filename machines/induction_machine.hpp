#pragma once
// The induction machine: stator and up to four rotor circuits per axis in
// the rotor's d-q frame (squirrel cage, or a wound rotor whose first rotor
// circuit is brought out to three terminals), magnetizing and leakage
// saturation, a start-up ramp over three periods, and the mechanical
// equation. The stator windings (and rotor terminals) are component-defined
// Norton branches of the case's branch data, each with a series R-C damping
// branch across it.
//
// Two variants: A (INDUCMC_CHK / INDUCMC_RUN) takes the rated line voltage;
// B (INDUCMC2_CHK / INDUCMC2_RUN) the phase voltage, with an optional
// saturation of the first rotor circuit's leakage and an optional keeping of
// the rotor-side zero sequence. The constants routine stores 1 RTCI,
// 67 RTCF (and 1 RTCL in B); the run routine keeps 77 STOR slots (78 in B).

#include <cstdint>

namespace kalvo {

// COUNT extra rotor circuits (0..3); S rated power; V rated voltage; WB
// base angular frequency (rad/s); J inertia (s); D damping (pu); A turns
// ratio of the rotor terminals; RDAMP (pu of Zb) and KDAMP (time steps) of
// the damping branches; R 5 resistances, P 12 reactances (pu); LX, LY the
// leakage curve, MX, MY the magnetizing curve (10 points each).
void INDUCMC_CHK(const std::int32_t& COUNT, const double& S, const double& V, const double& WB, const double& J,
                 const double& D, const double& A, const double& RDAMP, const double& KDAMP, const double* R,
                 const double* P, const double* LX, const double* LY, const double* MX, const double* MY);
// As INDUCMC_CHK with V the phase voltage and ROTSAT = 2 saturating the
// leakage of rotor circuit 2 with the leakage curve.
void INDUCMC2_CHK(const std::int32_t& COUNT, const std::int32_t& ROTSAT, const double& S, const double& V,
                  const double& WB, const double& J, const double& D, const double& A, const double& RDAMP,
                  const double& KDAMP, const double* R, const double* P, const double* LX, const double* LY,
                  const double* MX, const double* MY);

// SS subsystem; SA..SC stator branches, DA..DC stator damping branches,
// RA..RC rotor branches and QA..QC rotor damping branches (0 = none); WIN
// the given speed; MODE 0 speed from the torques, otherwise WIN (1 also
// seeds the speed on the first step and yields the mechanical torque); TM
// the given mechanical torque.
void INDUCMC_RUN(const std::int32_t& SS, const std::int32_t& SA, const std::int32_t& SB, const std::int32_t& SC,
                 const std::int32_t& DA, const std::int32_t& DB, const std::int32_t& DC, const std::int32_t& RA,
                 const std::int32_t& RB, const std::int32_t& RC, const std::int32_t& QA, const std::int32_t& QB,
                 const std::int32_t& QC, const double& WIN, const std::int32_t& MODE, const double& TM);
// ZSEQ = 1 keeps the rotor-side zero sequence.
void INDUCMC2_RUN(const std::int32_t& SS, const std::int32_t& SA, const std::int32_t& SB, const std::int32_t& SC,
                  const std::int32_t& DA, const std::int32_t& DB, const std::int32_t& DC, const std::int32_t& RA,
                  const std::int32_t& RB, const std::int32_t& RC, const std::int32_t& QA, const std::int32_t& QB,
                  const std::int32_t& QC, const double& WIN, const std::int32_t& MODE, const double& TM,
                  const std::int32_t& ZSEQ);

// Saturation factor K of the curve at OFFSET (23 magnetizing, 43 leakage)
// of the running machine's RTCF slice for the current X: the curve over its
// initial straight line. The curve is checked on the first step.
void INDUCMC_SAT(const double& X, double& K, const std::int32_t& OFFSET);

// The older form: reads six data lines on the first step (R1..R5 / P1..P12
// / S, V line-to-line, wb / J, D, a / magnetizing curve / leakage curve as
// x, y pairs), keeps 140 STOR and 11 STORF, and couples at node level with
// its own series R-C damping elements. NA..NC stator nodes (0 = ground), NN
// the star point (0 = grounded windings), RA..RC rotor nodes (0 = none),
// WIN, MODE and TM as for INDUCMC_RUN, COUNT extra rotor circuits (0..3).
void INDUCMC(const std::int32_t& SS, const std::int32_t& NA, const std::int32_t& NB, const std::int32_t& NC,
             const std::int32_t& NN, const std::int32_t& RA, const std::int32_t& RB, const std::int32_t& RC,
             const double& WIN, const std::int32_t& MODE, const double& TM, const std::int32_t& COUNT);
// Saturation factor of the older form: CURVE 1 the magnetizing curve of the
// running machine's STOR slice, otherwise its leakage curve.
void INDUCMC_SATCHK(const double& X, double& K, const std::int32_t& CURVE);

}  // namespace kalvo
