#pragma once
// Solution accessors through which component models, the network solution
// and the front-end link read node voltages and branch currents, the value
// conversions between logical, integer, real and complex values, the polar
// conversions and the message-location tags. Node 0 is ground: its voltage
// is 0 and it is never looked up.

#include <complex>
#include <cstdint>

#include "base/logical.hpp"

namespace kalvo {

// Node voltages and branch quantities. The subsystem comes first except in
// CDC; the *_SOLN forms read the solution of the subsystem being solved.
// VDIFF, NODEVOLT, BRVOLT, BRCUR, BRCUR_SOLN and CDC take their subsystem
// number from a case's routine: one outside 1 to NSUBSYS stops the run with
// a message naming the routine and the number, where it would be looked up
// (ground, node 0, is not: NODEVOLT(SS, 0) and VDIFF(SS, 0, 0) are 0 for
// any SS).
double VDIFF_SOLN(const std::int32_t& NODE1, const std::int32_t& NODE2);
double VNODE_SOLN(const std::int32_t& N);
double VDIFF(const std::int32_t& SS, const std::int32_t& NODE1, const std::int32_t& NODE2);
double NODEVOLT(const std::int32_t& SS, const std::int32_t& N);
double BRVOLT(const std::int32_t& SS, const std::int32_t& BR);
double BRCUR(const std::int32_t& SS, const std::int32_t& BR);
// Current of branch BR at the present point of the solution: FRAC, BYCHANGE
// (at the start instant after a matrix change) and INTERP (inside the step)
// are the solution-instant values of the pass. Leaves NSTORIREC at the
// branch's owner record.
double BRCUR_SOLN(const std::int32_t& SS, const std::int32_t& BR, const double& FRAC, const Logical& BYCHANGE,
                  const Logical& INTERP);
// Obsolete: the current from NODE2 towards NODE1 through the one branch that
// joins them (NODE1 = NODE2 measures the branch to ground). No such branch
// stops the run.
double CDC(const std::int32_t& NODE1, const std::int32_t& NODE2, const std::int32_t& SS);

// Conversions.
std::int32_t LOG2INT(const Logical& L);
Logical INT2LOG(const std::int32_t& I);
double LOG2REAL(const Logical& L);
Logical REAL2LOG(const double& X);
std::int32_t SHORT2INT(const std::int16_t& V, const Logical& NOSIGN);

// Complex and polar values; angles in degrees when INDEG is not 0.
std::complex<double> REAL2CMPLX(const double& X);
std::complex<double> POL2CMPLX(const double& MAG, const double& ANG, const std::int32_t& INDEG);
void CMPLX2POL(const std::int32_t& INDEG, const std::complex<double>& Z, double& MAG, double& ANG);
double XCOSD(const double& X, const double& DEG);
double XSIND(const double& X, const double& DEG);
double CMAG(const double& RE, const double& IM);
double CANGD(const double& RE, const double& IM);

// Message-location tags: set only when both are above 0.
void SET_MSGID(const std::int32_t& ID1, const std::int32_t& ID2);

}  // namespace kalvo
