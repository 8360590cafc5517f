// A case whose begin pass calls a check routine with bad data: a scale conversion through two points of equal input.
// The run stops in the begin pass of the first step, before any output.
#include "controls/function_blocks.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

namespace {

constexpr ModuleLayout kScale{"Scale", 0, 0, 0, 0, 1, 2};

void Scale_DSDYN() {
  const ModuleSlices s = DYN_ENTER(kScale);
  OGB(s.ogb + 1) = TIME;
  DYN_LEAVE(kScale);
}

void Scale_DSOUT() {
  OUT_ENTER(kScale);
  OUT_LEAVE(kScale);
}

void Scale_BEGIN1() {
  BEGIN_ENTER(kScale);
  CONVERTSCALE(1.0, 0.0, 1.0, 5.0);
}

void Scale_BEGIN2() { BEGIN_ENTER(kScale); }

const CaseModule kScaleModule{"Scale", &Scale_DSDYN, &Scale_DSOUT, &Scale_BEGIN1, &Scale_BEGIN2};
const CaseModuleRegistration kScaleRegistration(kScaleModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
