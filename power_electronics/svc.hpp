#pragma once
// The static var compensator: a three-phase shunt device on three buses of
// an electrical subsystem, made of a three-winding transformer (primary in
// wye on the buses, secondary in wye with an isolated neutral, tertiary in
// delta), on each low-voltage winding a delta of thyristor-controlled
// reactors (each valve pair shunted by a series R-C snubber) and a delta of
// capacitor branches of up to ten equal stages switched one at a time, core
// saturation injected at the primary terminals, and its own phase-locked
// loop firing the twelve valves.
//
// Current form, a check/run pair on three terminal branches (bus to ground,
// switched branches whose fixed conductance the set-up writes):
//   SVC       begin pass: ratings into the inductance model, its inverse and
//             every constant of the step (RTCF 131, RTCI 4); defines the
//             three damping branches and the harmonic-table rows.
//   SVC_RUN   every step: integrates the internal circuit over the step in
//             sub-steps and writes the terminal branches' current sources
//             (STOR 2 + 239).
// Legacy form SVC_LEGACY: the same circuit on three nodes, its data read
// from eleven lines of the current data file on the first step, node-level
// Norton injections, everything kept in its STOR slice (2 + 387).
//
// Internal branch numbering: reactor and capacitor branches 1 to 3 belong
// to the delta tertiary (group 1), 4 to 6 to the wye secondary (group 2).

#include <cstdint>

namespace kalvo {

inline constexpr std::int32_t kSvcRtcf = 131;
inline constexpr std::int32_t kSvcRtci = 4;
inline constexpr std::int32_t kSvcSlots = 239;        // after the 2 of the voltage prediction
inline constexpr std::int32_t kSvcLegacySlots = 387;  // likewise

void SVC(const std::int32_t& SS, const std::int32_t& BR1, const std::int32_t& BR2, const std::int32_t& BR3,
         const std::int32_t& RCBR1, const std::int32_t& RCBR2, const std::int32_t& RCBR3, const double& SMVA,
         const double& V1, const double& V2, const double& IM1, const double& IM2, const double& IM3,
         const double& FREQ, const double& X12, const double& X13, const double& X23, const double& QL,
         const double& QC, const double& QC0, const double& RSNUB, const double& CSNUB, const double& RON,
         const double& ROFF, const double& RDIS, std::int32_t& NCAP, std::int32_t& NC0, const double& KP,
         const double& KI, const std::int32_t& NSUB, const std::int32_t& NFINE, const double& XAIR,
         const double& PSIK, const double& GSH, const double& TFLX, const double& NPAR);

// ALPHA firing angle (radians); CMD stage command (+1, -1, 0), rewritten;
// ENABLE >= 1 fires and injects; DIR (+1 adding, -1 removing, 0 idle) and
// TARGET out; FMODE 0 internal loop and firing, other values no pulses.
void SVC_RUN(const std::int32_t& SS, const std::int32_t& BR1, const std::int32_t& BR2, const std::int32_t& BR3,
             const double& ALPHA, std::int32_t& CMD, const std::int32_t& ENABLE, std::int32_t& DIR,
             std::int32_t& TARGET, const std::int32_t& FMODE);

void SVC_LEGACY(const std::int32_t& SS, const std::int32_t& NODEA, const std::int32_t& NODEB,
                const std::int32_t& NODEC, const double& ALPHA, std::int32_t& CMD, const std::int32_t& ENABLE,
                std::int32_t& DIR, std::int32_t& TARGET, const std::int32_t& FMODE, const double& KP,
                const double& KI, const std::int32_t& NSUB, const std::int32_t& NFINE, const double& SMVA,
                const double& V1, const double& FREQ, const double& XAIR, const double& PSIK, const double& GSH,
                const double& TFLX, const double& NPAR);

// ---- the pieces of the step, shared by both forms ----

// Derivatives of the internal states (primary currents IP[3], winding
// currents IW[5] = i4..i8, snubber voltages VS[6], reactor currents IL[6],
// capacitor voltages Y[4]) from the work copies of the compensator being
// stepped.
void SVC_DERIV(const double* IP, const double* IW, const double* VS, const double* IL, const double* Y, double* DIP,
               double* DIW, double* DVS, double* DIL, double* DY);
// Valve rule: an ON valve (R = RON) turns off when its current I is
// negative (STATE -1); an OFF valve turns on with a pulse P > 0.5 and a
// positive current (STATE +1); STATE 0 otherwise.
void VALVE_STATE(const double& I, const double& P, double& R, const double& RON, const double& ROFF,
                 std::int32_t& STATE);
// One capacitor branch K (1 to 6) moves one stage toward TARGET at its zero
// crossing; DONE 1 when it switched.
void TSC_STAGE_SWITCH(const std::int32_t& K, const std::int32_t& TARGET, const double& CST, const double& CMIN,
                      const std::int32_t& DIR, std::int32_t& DONE);
// Phase-locked loop and the twelve pulses in the compensator slice at NEXC
// (NEXC not moved); 1.0 when a pulse is on.
double SVC_FIRING(const double& ALPHA, const double& KP, const double& KI, const std::int32_t& ENABLE,
                  const double& VA, const double& VB, const double& VC);
// The same loop alone, on slots 29 and 30 of a compensator slice at NEXC.
void SVC_PLL(const double& VA, const double& VB, const double& VC, double& SINT, double& COST, const double& KP,
             const double& KI, const double& VBASE, const double& F0, double& THETA);
// Saturation current of one phase of the legacy form; takes 2 STOR slots
// (last flux derivative, flux) and returns the new flux in PSI.
double SVC_SATURATION(const double& V, const double& XAIR, const double& PSIK, const double& VBASE,
                      const double& ISB, const double& FREQ, const double& TFLX, double& PSI);

}  // namespace kalvo
