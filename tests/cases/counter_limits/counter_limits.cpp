// A case whose begin pass calls a check routine with bad data: a counter with equal limits.
// The run stops in the begin pass of the first step, before any output.
#include "controls/function_blocks.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

namespace {

constexpr ModuleLayout kLimits{"Limits", 0, 0, 0, 0, 1, 2};

void Limits_DSDYN() {
  const ModuleSlices s = DYN_ENTER(kLimits);
  OGB(s.ogb + 1) = TIME;
  DYN_LEAVE(kLimits);
}

void Limits_DSOUT() {
  OUT_ENTER(kLimits);
  OUT_LEAVE(kLimits);
}

void Limits_BEGIN1() {
  BEGIN_ENTER(kLimits);
  COUNTER(3, 3, 0);
}

void Limits_BEGIN2() { BEGIN_ENTER(kLimits); }

const CaseModule kLimitsModule{"Limits", &Limits_DSDYN, &Limits_DSOUT, &Limits_BEGIN1, &Limits_BEGIN2};
const CaseModuleRegistration kLimitsRegistration(kLimitsModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
