// Solution accessors and value conversions.

#include "controls/accessors.hpp"

#include <cmath>
#include <string_view>

#include "base/nint.hpp"
#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "network/network.hpp"
#include "network/sources.hpp"
#include "run/arg_checks.hpp"
#include "run/console.hpp"
#include "run/fatal_stop.hpp"

namespace kalvo {

namespace {

// Degree-to-radian and radian-to-degree factors for POL2CMPLX, CMPLX2POL, XCOSD, XSIND and CANGD.
constexpr double kDegToRad = 0.017453292519943;
constexpr double kRadToDeg = 57.29577951308232;

// Ground, node 0, reads 0 without an array lookup; solved reads the solution being formed, and
// stored reads a subsystem's kept voltages.
inline double solved(std::int32_t n) { return n == 0 ? 0.0 : VNODENEW(n); }
inline double stored(std::int32_t ss, std::int32_t n) { return n == 0 ? 0.0 : VNODE(n, ss); }

}  // namespace

double VDIFF_SOLN(const std::int32_t& NODE1, const std::int32_t& NODE2) { return solved(NODE1) - solved(NODE2); }

double VNODE_SOLN(const std::int32_t& N) { return solved(N); }

// Ground is never looked up: its voltage is 0 whatever the subsystem number
// (a routine of a page spread over subsystems may ask for a grounded
// terminal with the page's entry 0); any other node is looked up in a
// subsystem of the case only.
double VDIFF(const std::int32_t& SS, const std::int32_t& NODE1, const std::int32_t& NODE2) {
  // The OR is 0 only when both nodes are ground, so VDIFF(SS, 0, 0) skips the check, while any
  // nonzero node makes SS be checked.
  if ((NODE1 | NODE2) != 0) check_subsystem("VDIFF", SS);
  return stored(SS, NODE1) - stored(SS, NODE2);
}

double NODEVOLT(const std::int32_t& SS, const std::int32_t& N) {
  if (N == 0) return 0.0;
  check_subsystem("NODEVOLT", SS);
  return VNODE(N, SS);
}

double BRVOLT(const std::int32_t& SS, const std::int32_t& BR) {
  check_subsystem("BRVOLT", SS);
  // From-node less to-node voltage; a grounded end reads 0 through stored.
  return stored(SS, IEF(BR, SS)) - stored(SS, IET(BR, SS));
}

double BRCUR(const std::int32_t& SS, const std::int32_t& BR) {
  check_subsystem("BRCUR", SS);
  return CBR(BR, SS);
}

double BRCUR_SOLN(const std::int32_t& SS, const std::int32_t& BR, const double& FRAC, const Logical& BYCHANGE,
                  const Logical& INTERP) {
  const std::int32_t ss = SS;
  const std::int32_t br = BR;
  check_subsystem("BRCUR_SOLN", ss);
  // NSTORIREC keeps the branch's record index after return; srcrec holds only for a positive
  // record whose first STORI word is SOURCE_RECORD_REEVAL.
  NSTORIREC = THISBR(br, ss);
  const Logical srcrec = NSTORIREC > 0 && STORI(NSTORIREC) == SOURCE_RECORD_REEVAL;
  const Logical usefrac = true;
  const Logical reeval = false;
  double e = 0.0;
  if (SOURCE(br, ss)) e = EBR_INTERP(br, ss, INTERP, srcrec, usefrac, reeval, BYCHANGE, FRAC);
  const double v = solved(IEF(br, ss)) - solved(IET(br, ss));
  const double c = CCBR_INTERP(br, ss, INTERP, usefrac, BYCHANGE, FRAC);
  // Source plus voltage across, times GEQ, plus c: e 0, v 2, GEQ 0.5 and c 0.1 give 1.1.
  return (e + v) * GEQ(br, ss) + c;
}

double CDC(const std::int32_t& NODE1, const std::int32_t& NODE2, const std::int32_t& SS) {
  const std::string_view name = "CDC";
  const std::int32_t ss = SS;
  check_subsystem(name, ss);
  const std::int32_t n2 = NODE2;
  // Equal nodes become ground and NODE2, so CDC(5, 5, SS) looks for the branch between node 5 and
  // ground.
  const std::int32_t n1 = NODE1 == NODE2 ? 0 : NODE1;
  const std::int32_t nbr = NBRANCH(ss);
  // The parallel-branch warning is given only on the first step; the search below still answers
  // with the first matching branch.
  if (ISINITSTEP && nbr > 0) {
    std::int32_t count = 0;
    for (std::int32_t b = 1; b <= nbr; ++b) {
      const std::int32_t f = IEF(b, ss);
      const std::int32_t t = IET(b, ss);
      if ((f == n1 && t == n2) || (f == n2 && t == n1)) ++count;
    }
    if (count > 1) {
      console_free("Inappropriate use of obsolete function CDC");
      console_free("to measure current across parallel branches");
      console_free("between nodes: ", n1, n2);
      console_free("Use CBR array to measure current through a branch");
      console_free("See KALVO Help on Writing Your Own Model");
    }
  }
  for (std::int32_t b = 1; b <= nbr; ++b) {
    // A branch from NODE2 to NODE1 gives CBR as it is, one from NODE1 to NODE2 gives its negative;
    // the lower branch number wins.
    if (IET(b, ss) == n1 && IEF(b, ss) == n2) return CBR(b, ss);
    if (IEF(b, ss) == n1 && IET(b, ss) == n2) return -CBR(b, ss);
  }
  console_free("No branch between nodes", n1, n2);
  ABORTRUN(name, 0);
}

std::int32_t LOG2INT(const Logical& L) { return L ? 1 : 0; }

Logical INT2LOG(const std::int32_t& I) { return I != 0; }

double LOG2REAL(const Logical& L) { return L ? 1.0 : 0.0; }

// nint rounds first, so 0.4 reads false and 0.6 reads true.
Logical REAL2LOG(const double& X) { return nint(X) != 0; }

std::int32_t SHORT2INT(const std::int16_t& V, const Logical& NOSIGN) {
  const std::int32_t v = V;
  // With NOSIGN, -1 gives 32767 and -32768 gives 0.
  if (NOSIGN && v < 0) return v + 32768;
  return v;
}

std::complex<double> REAL2CMPLX(const double& X) { return {X, 0.0}; }

std::complex<double> POL2CMPLX(const double& MAG, const double& ANG, const std::int32_t& INDEG) {
  const double a = INDEG != 0 ? ANG * kDegToRad : ANG;
  return {MAG * std::cos(a), MAG * std::sin(a)};
}

void CMPLX2POL(const std::int32_t& INDEG, const std::complex<double>& Z, double& MAG, double& ANG) {
  const double re = Z.real();
  const double im = Z.imag();
  const int indeg = INDEG;
  MAG = std::sqrt(re * re + im * im);
  // atan2 keeps the quadrant: Z = (-1, 0) gives pi, or 180 with INDEG set.
  ANG = std::atan2(im, re);
  if (indeg != 0) ANG *= kRadToDeg;
}

double XCOSD(const double& X, const double& DEG) { return X * std::cos(DEG * kDegToRad); }

double XSIND(const double& X, const double& DEG) { return X * std::sin(DEG * kDegToRad); }

double CMAG(const double& RE, const double& IM) { return std::sqrt(RE * RE + IM * IM); }

double CANGD(const double& RE, const double& IM) {
  // Both parts within 1e-20 count as a zero value, whose angle is 0.
  if (std::fabs(RE) <= 1e-20 && std::fabs(IM) <= 1e-20) return 0.0;
  return std::atan2(IM, RE) * kRadToDeg;
}

void SET_MSGID(const std::int32_t& ID1, const std::int32_t& ID2) {
  // Either value 0 or below leaves both tags as they were, so a new ID1 is never paired with an
  // old ID2.
  if (ID1 > 0 && ID2 > 0) {
    MSGID1 = ID1;
    MSGID2 = ID2;
  }
}

}  // namespace kalvo
