#pragma once
// Network sources of the component models (voltage sources in a branch,
// current sources, Norton branches), the constants routines of sources with
// an impedance, the branch owner records and the harmonic-solution table.
//
// Branch owner record: six words of STORI at THISBR(branch, subsystem):
// kind (101 a voltage source re-evaluated at solution instants, 0 a source
// that is not, 10 + device type a power-electronic switch), the owner's
// NSTORL, NSTORF and NSTORC when it registered, subsystem, branch.

#include <cstdint>

#include "base/logical.hpp"

namespace kalvo {

// Kind of an owner record of a voltage source re-evaluated at solution
// instants.
inline constexpr std::int32_t SOURCE_RECORD_REEVAL = 101;

// Voltage source in a branch (the routine "1PVSRC"): writes EBR(BR, SS).
// Slice per call: one STORL (the AC flag), six STORI (the owner record),
// eight STORF (1 ramp time, 2 its inverse or 0, 3 magnitude, 4 angular
// frequency, 5 phase, 6 time of the last evaluation, 7 angle). A ramp time
// of at most one step gives the full magnitude from the start.
void PVSRC1(const std::int32_t& SS, const std::int32_t& BR, const double& TRAMP, const Logical& AC,
            const double& MAG, const double& W, const double& PHASE);
// Three-phase voltage source (the routine "3PVSRC"): PVSRC1 for branch BA
// with PHASE, BB with PHASE - 2 pi/3, BC with PHASE + 2 pi/3.
void PVSRC3(const std::int32_t& SS, const std::int32_t& BA, const std::int32_t& BB, const std::int32_t& BC,
            const double& TRAMP, const Logical& AC, const double& MAG, const double& W, const double& PHASE);
// Evaluates again the source whose owner record is at NSTORIREC, at the
// present solution instant.
void SRC_REEVAL();

// Pointers saved in the record at NSTORIREC; NSTORI and its output become
// NSTORIREC + 4; the result is the saved NSTORL.
std::int32_t REC_GETPTRS(std::int32_t& NSTORC_OUT, std::int32_t& NSTORL_OUT, std::int32_t& NSTORI_OUT,
                         std::int32_t& NSTORF_OUT);
// Advances the four storage pointers; NSTORIREC becomes the new NSTORI,
// which is returned.
std::int32_t REC_ADVANCE(const std::int32_t& DC, const std::int32_t& DF, const std::int32_t& DI,
                         const std::int32_t& DL);

// Begin-pass constants of a source with an impedance: appends to RTCF the
// peak, the angular frequency, the angle (rad) and PASS.
// TYPE 1 AC (magnitude RMS, phase in degrees), otherwise DC; TERMINAL: the
// data are given at the terminals with the power flow P, Q; ZKIND 1 R,
// 2 R with Rp in parallel to L, 3 R-L-C in series, 4 L, 5 C (C in uF).
void ACSRC_CONST(const std::int32_t& TYPE, const Logical& TERMINAL, const std::int32_t& ZKIND,
                 const double& MAG, const double& FREQ, const double& PHASE, const double& R,
                 const double& L, const double& C_OR_RP, const double& P, const double& Q,
                 const double& PASS);
// The same per phase of a three-phase source given by its line-to-line
// magnitude, always with the internal source computed from P, Q.
void ACSRC3_CONST(const std::int32_t& ZKIND, const double& VLL, const double& FREQ, const double& PHASE,
                  const double& R, const double& L, const double& C_OR_RP, const double& P, const double& Q,
                  const double& VFACTOR, const double& PFACTOR, const double& PASS);
// Impedance data of a three-phase source (FORM 1: magnitude and angle in
// degrees, 2: resistance and reactance); zero sequence when ZSEQ is 1.
void SOURCE3R(const std::int32_t& FORM, const std::int32_t& ZSEQ, const double& Z1, const double& A1,
              const double& Z0, const double& A0, const double& FREQ, double& R1, double& L1, double& R0,
              double& L0);
// Series to parallel and parallel to series equivalents.
void SER2PAR(const double& A, const double& B, double& AP, double& BP);
void PAR2SER(const double& A, const double& B, double& AP, double& BP);

// Current source in a branch: begin-pass constants (five RTCF, one RTCI)
// and the every-step routine (one STORF for the angle).
void ISRC_CONST(const std::int32_t& TYPE, const double& MAG, const double& FREQ, const double& PHASE,
                const double& TRAMP);
void ISRC_RUN(const std::int32_t& BR, const std::int32_t& SS);

// A component branch without conductance.
void OPEN_BRANCH(const std::int32_t& BR, const std::int32_t& SS);
// Norton conductance and current of a component branch; a changed
// conductance lowers MXINV to the branch's lower end node.
void NORTON_SET(const std::int32_t& BR, const std::int32_t& SS, const double& G, const double& I);

// Appends a row to the harmonic-solution table: column 1 TYPE, 2 and 3 the
// branch (and 0) or the two nodes, 8 the subsystem, RHARM column 1 VALUE.
// A full table (MAXHARM rows) keeps its rows and warns once per run.
void HARMSOL_APPEND(std::int32_t TYPE, std::int32_t COL2, std::int32_t COL3, std::int32_t SS, double VALUE);

}  // namespace kalvo
