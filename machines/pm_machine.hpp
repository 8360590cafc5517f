#pragma once
// The permanent-magnet synchronous machine: stator d, q, zero-sequence and
// one damper circuit per rotor axis, in the rotor frame, coupled to the
// network through three Norton branches (terminal to neutral) with three
// series R-C damping branches across them. Two check/run pairs: the first
// takes the speed on every call and returns the electrical torque; the
// second has an inertia and either takes the speed or integrates it from
// the electrical and mechanical torques.
//
// The check routine runs in the begin pass, checks the data and stores the
// constants (37 RTCF for the first pair, 39 for the second); the run routine
// reads them back every step and keeps its state in STORF (10 and 13).

#include <cstdint>

namespace kalvo {

// V rated line voltage (kV), S rating (MVA), f frequency (Hz); reactances,
// resistances and the magnet excitation E0 per unit; RN the Norton-branch
// resistance in ohms; RDAMP (per unit) and TDAMP (time steps) of the
// damping branches.
void PM_MACHINE_CHK(const double& V, const double& S, const double& F, const double& XD, const double& XQ,
                    const double& XKD, const double& XKQ, const double& XL, const double& RA, const double& RKD,
                    const double& RKQ, const double& E0, const double& RN, const double& RDAMP,
                    const double& TDAMP);
// SS the subsystem, BA..BC the Norton branches, DA..DC the damping branches,
// W the speed (per unit); TE receives the electrical torque (per unit).
void PM_MACHINE_RUN(const std::int32_t& SS, const std::int32_t& BA, const std::int32_t& BB,
                    const std::int32_t& BC, const std::int32_t& DA, const std::int32_t& DB,
                    const std::int32_t& DC, const double& W, double& TE);

// As PM_MACHINE_CHK with RN per unit, D the mechanical damping and TJ the
// inertia time constant (s).
void PM_MACHINE2_CHK(const double& V, const double& S, const double& F, const double& XD, const double& XQ,
                     const double& XKD, const double& XKQ, const double& XL, const double& RA, const double& RKD,
                     const double& RKQ, const double& E0, const double& RN, const double& RDAMP,
                     const double& TDAMP, const double& D, const double& TJ);
// MODE not 0: W is the speed; MODE 0: the speed follows from the torques,
// TM the mechanical (load) torque per unit.
void PM_MACHINE2_RUN(const std::int32_t& SS, const std::int32_t& BA, const std::int32_t& BB,
                     const std::int32_t& BC, const std::int32_t& DA, const std::int32_t& DB,
                     const std::int32_t& DC, const std::int32_t& MODE, const double& W, const double& TM);

// The older form: reads its six data lines from the input being read on the
// first step (V, Ib, wb / Xd, Xq, Xmd, Xmq, Xkd, Xkq, Xl / Ra, Rkd, Rkq / E /
// Rn / Rdamp, Tdamp), keeps its parameters and state in 30 STORF, and
// couples at node level: a conductance to ground and a current injection at
// each of its three terminal NODES (0 = not connected). DA..DC the damping
// branches, W the speed; TE receives the electrical torque.
void PM_MACHINE(const std::int32_t& SS, const std::int32_t* NODES, const std::int32_t& DA, const std::int32_t& DB,
                const std::int32_t& DC, const double& W, double& TE);

}  // namespace kalvo
