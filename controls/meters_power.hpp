#pragma once
// Power meters on the latest network solution: three-phase reactive and
// real power through three branches (Q3PH3, P3PH3) or from node pairs
// (Q3PH2, P3PH2), single-phase power with RMS voltage and current
// (PQVI1PH), and the power-factor angle of three-phase values (PFANG3).
// Every filtered result goes through REAL_POLE, whose slots the meter
// takes first in its STOR slice at NEXC.

#include <cstdint>

namespace kalvo {

inline constexpr std::int32_t kP3ph3Slots = 3;   // real pole, unfiltered power
inline constexpr std::int32_t kP3ph2Slots = 2;   // real pole
inline constexpr std::int32_t kPqvi1phSlots = 13;
inline constexpr std::int32_t kPqvi1phWords = 2;  // STORF: P, Q

// Three-phase reactive / real power through branches BRA, BRB, BRC of
// subsystem SS measured at their from-nodes (SIDE 0) or to-nodes, the other
// end and the opposite sign when BRA is negative; smoothed with time
// constant T.
double Q3PH3(const std::int32_t& SS, const std::int32_t& BRA, const std::int32_t& BRB, const std::int32_t& BRC,
             const double& T, const std::int32_t& SIDE);
double P3PH3(const std::int32_t& SS, const std::int32_t& BRA, const std::int32_t& BRB, const std::int32_t& BRC,
             const double& T, const std::int32_t& SIDE);
// Three-phase power into NA, NB, NC, the currents from the branches to MA,
// MB, MC (or to ground when any of these is 0). A ground node among NA, NB,
// NC stops the run on the first step.
double Q3PH2(const std::int32_t& SS, const std::int32_t& NA, const std::int32_t& NB, const std::int32_t& NC,
             const std::int32_t& MA, const std::int32_t& MB, const std::int32_t& MC, const double& T);
double P3PH2(const std::int32_t& SS, const std::int32_t& NA, const std::int32_t& NB, const std::int32_t& NC,
             const std::int32_t& MA, const std::int32_t& MB, const std::int32_t& MC, const double& T);
// Single-phase P and Q (STORF words 0 and 1 of its slice) with the RMS
// voltage of NODE and current of branch BR (STOR slots 1 and 4).
void PQVI1PH(const std::int32_t& SS, const std::int32_t& NODE, const std::int32_t& BR, const double& T);
// Power-factor angle (radians) of three phase voltages and currents; VRMS
// and IRMS receive their RMS values.
double PFANG3(const double& VA, const double& VB, const double& VC, const double& IA, const double& IB,
              const double& IC, double& VRMS, double& IRMS);

}  // namespace kalvo
