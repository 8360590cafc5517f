#pragma once
// Finite-difference (MFDTD) lines and cables: the line is cut into equal
// spatial segments whose voltages and currents advance once per step; the
// frequency dependence of the series impedance is a recursive convolution
// over fitted poles (Alpha) with residue matrices (Ai).

#include <cstdint>

#include "base/array.hpp"
#include "lines/line_entry.hpp"
#include "run/step_instants.hpp"

namespace kalvo {

// Set-up of line m (N conductors, NP poles, time step DT), run once at
// input. MFWMAT1 = Re sum Ai/Alpha.
void MF_RESDC(const std::int32_t& NP, const std::int32_t& N, const std::int32_t& m);
// Zeta1 = Re sum Ai q/(z Alpha), q = 1 + 1/z - exp(z)/z, z = Alpha DT.
void MF_ZETA1(const std::int32_t& NP, const std::int32_t& N, const double& DT, const std::int32_t& m);
// Xhi1 = Re sum Ai ((exp(z) - 1)/z)/Alpha.
void MF_XHI1(const std::int32_t& NP, const std::int32_t& N, const double& DT, const std::int32_t& m);
// Per pole: Zeta2 = Re(q exp(z)/z), Xhi2 = Re((exp(2z) - exp(z))/z).
void MF_ZETA2(const std::int32_t& NP, const double& DT, const std::int32_t& m);
void MF_XHI2(const std::int32_t& NP, const double& DT, const std::int32_t& m);
// The N x N block of line m in A replaced by its inverse: Gauss-Jordan
// elimination with full pivoting (on equal magnitudes the candidate found
// later, row by row, wins). A singular block stops the run.
void MMAT_INV(Array<double, 3>& A, const std::int32_t& N, const std::int32_t& m);

// One step of the convolution of one segment of line m: the pole states in
// MFWPSI advance with the segment currents of the latest step (I1), one
// step earlier (I2) and two steps earlier (I3); MFW6 receives the
// convolution term.
void MF_CONV(const std::int32_t& NP, const std::int32_t& N, const Array<double, 1>& I1, const Array<double, 1>& I2,
             const Array<double, 1>& I3, const double& DELT, const std::int32_t& m);

namespace lines {

// The number of segments of a line LENGTH long, a wave at the largest
// velocity travelling WAVE_STEP (vmax DELT) in one step: the quotient
// truncated, so that no segment is shorter than WAVE_STEP and a wave
// crosses at most one segment a step. A quotient short of a whole number
// only by the rounding of the typed values is that number; any real
// shortfall gives one segment fewer. Below 1, or not a number, when the
// line cannot be cut (the line input stops, the scan counts nothing).
inline double mfdtd_segments(double length, double wave_step) { return steps_truncated(length / wave_step); }

// An MFDTD entry: registered as the next line of the family (the entry's
// LINETAB row is then made by the caller), its end nodes and subsystems
// kept. Ends shared with another process are refused.
void mfdtd_register(Entry& e);
void mfdtd_ends(const Entry& e, std::int32_t ss1, std::int32_t ss2, const Line200& input_name);
// The body: reads the line's data from the current unit (which has just
// delivered the model keyword line), cuts the line into segments, forms its
// matrices and stamps its end conductances into the network.
void mfdtd_body(Entry& e, const Line200& keyword);

// The per-step update of every MFDTD line: end voltages from the previous
// solution, segment currents, interior voltages and the end history
// currents injected into CSRC and kept in LINECUR.
void mfdtd_step();

}  // namespace lines

}  // namespace kalvo
