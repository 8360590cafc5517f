#pragma once
// Support routines shared by the machine models: the Park transform on
// separate values, saturation curves (normalisation, monotonicity check and
// lookup), typical machine data chosen by rating, and the axis matrices of
// machines with several rotor circuits per axis.
//
// Slot k of the old-style storage is STOR(NEXC + k), of the run-time
// constants RTCF(NRTCF + k), at the pointer values of the calling model;
// nothing here moves a pointer. A saturation curve at offset j has its
// point 0 (the origin) at slots j - 2, j - 1 and its points 1..9 at slots
// j + 2k - 2 (x) and j + 2k - 1 (y); a negative x ends it. Normalised, y is
// a saturation factor and slot j - 1 holds 1.0. The array forms hold ten x
// and ten y values with the origin first.

#include <cstdint>

namespace kalvo {

// DIRECTION < 0: A, B, C from D, Q, ZERO; otherwise D, Q, ZERO from A, B, C.
void PARK(double& A, double& B, double& C, double& D, double& Q, double& ZERO, const double& THETA,
          const std::int32_t& DIRECTION);

// Normalises the STOR curve at offset J into saturation factors (unless it
// is marked normalised already) and warns when it is not monotonic.
void SAT_NORM(const std::int32_t& J);
// The same on an array curve; P scales the x values (x = r / P x).
void SAT_NORM_ARR(const double& P, double* X, double* Y);
// Normalises the STOR curve at offset 63 relative to slot 27.
void SAT_NORM_D();
// The same on an array curve relative to P.
void SAT_NORM_D_ARR(const double& P, double* X, double* Y);

// Y, the curve's factor at X, and DY, the slope of x y there: linear within
// the curve (and below its first point), exponential through the last two
// points beyond it. On STOR, on RTCF, and on RTCF through a work copy.
void SATLOOKUP(const double& X, double& Y, double& DY, const std::int32_t& J);
void SATLOOKUP_RTC(const double& X, double& Y, double& DY, const std::int32_t& J);
void SATLOOKUP_RTC2(const double& X, double& Y, double& DY, const std::int32_t& J);

// Typical machine data for the rating given as minus slot 24.
void MACH_TYPICAL();

// Builds the symmetric axis matrix of N (2 or 3) circuits from slots J + 1
// to J + 4 and slot 54, stores the upper triangle of its inverse at slots
// J + 13 .. J + 18 and returns its determinant.
double AXIS_XINV(const std::int32_t& J, const std::int32_t& N);

// Rotor currents of both axes: OUT1 from U, OUT2 from W, through the
// inverses that AXIS_XINV stored at J1 and J2; J1 and J2 then move on by 13.
void ROTOR_CURRENTS(const double* U, double* OUT1, const double* W, double* OUT2, std::int32_t& J1,
                    std::int32_t& J2);

}  // namespace kalvo
