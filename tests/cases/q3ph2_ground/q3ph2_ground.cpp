// The network of the power-meter case with Q3PH2 given ground as its
// phase-a node: the run stops on the first step with the meter's framed
// message.
#include "controls/meters_power.hpp"
#include "controls/sources.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

namespace {

constexpr ModuleLayout kGround{"Ground", 0, 0, 0, 0, 1, 5};

void Ground_DSDYN() {
  const ModuleSlices m = DYN_ENTER(kGround);
  const std::int32_t ss = NODEMAP(m.node + 1);
  ESYS1(ss, 1, 2, 3, 10.0, 314.1592653589793, 0.0);
  OGB(m.ogb + 1) = Q3PH2(ss, 0, 2, 3, 0, 0, 0, 0.01);
  DYN_LEAVE(kGround);
}

void Ground_DSOUT() {
  OUT_ENTER(kGround);
  OUT_LEAVE(kGround);
}

void Ground_BEGIN() { BEGIN_ENTER(kGround); }

const CaseModule kGroundModule{"Ground", &Ground_DSDYN, &Ground_DSOUT, &Ground_BEGIN, &Ground_BEGIN};
const CaseModuleRegistration kGroundRegistration(kGroundModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
