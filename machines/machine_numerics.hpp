#pragma once
// Numerics of the machine models: the Park transform between phase and
// d, q, zero-sequence values, the copy of a square matrix to and from the
// model's STOR slice, the inductance matrix of one induction-machine axis,
// its inverse and one predictor-corrector step of the flux linkages.
//
// Matrices are reals stored by columns with a leading dimension of 5:
// element (i, j) of an n x n matrix (n at most 5) at position (j - 1) 5 + i,
// counted from 1. Entries outside the leading n x n block are neither read
// nor written. The work areas are static: the routines are not re-entrant
// and allocate nothing.

#include <cstdint>

namespace kalvo {

// Leading dimension of the machine matrices.
inline constexpr std::int32_t kMachLd = 5;

// ABC and DQ0 three values each. DIRECTION < 1: ABC from DQ0; otherwise
// DQ0 from ABC. The d axis lies along cos THETA; amplitudes are kept.
void PARK_DQ0(double* ABC, double* DQ0, const double& THETA, const std::int32_t& DIRECTION);

// The N x N matrix M (leading dimension 5) to or from STOR, held row by row
// from STOR(NEXC + OFFSET + 1). DIRECTION < 1 fills M from STOR; otherwise
// M is written into STOR. NEXC is not changed.
void STOR_MATRIX(double* M, const std::int32_t& OFFSET, const std::int32_t& DIRECTION, const std::int32_t& N);

// Inductance matrix L (N x N, henries) of one axis from the reactance list
// P (twelve values, ohms at base frequency): P1 magnetizing, P2 stator
// leakage, P3..P6 leakage of rotor circuits 2..5, P7..P12 mutual leakage of
// the rotor-circuit pairs 2-3, 2-4, 2-5, 3-4, 3-5, 4-5. WB in rad/s.
void INDUCMC_LMAT(const double* P, const double& WB, double* L, const std::int32_t& N);

// AINV = inverse of A (N x N) by Gauss-Jordan elimination with row
// exchange; A is not changed. A singular matrix stops the run ("INDUCMC").
// N < 1 leaves AINV untouched.
void INDUCMC_INV(const double* A, double* AINV, const std::int32_t& N);

// One step of the flux linkages PSID, PSIQ (N circuits, circuit 1 the
// stator) and PSI0: Euler predictor from the derivatives FD, FQ, F0 at the
// start of the step, trapezoidal corrector with the derivatives at the
// predicted state. R circuit resistances, X0 the zero-sequence reactance,
// GAM the inverse inductance matrix, W the speed (per unit, held during the
// step), V (vd, vq, v0) the stator voltages at the end of the step, WB the
// base angular frequency, VDR and VQR the voltages of rotor circuit 2.
void INDUCMC_INTEG(const double* R, const double& X0, const double* GAM, double* PSID, double* PSIQ,
                   double& PSI0, const double* FD, const double* FQ, const double& F0, const double& W,
                   const double* V, const double& WB, const double& VDR, const double& VQR,
                   const std::int32_t& N);

}  // namespace kalvo
