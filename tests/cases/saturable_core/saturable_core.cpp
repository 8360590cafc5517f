// A case with a saturable-core transformer: module "SaturableCore" on one
// page. Its dynamics routine writes the 50 Hz source and keeps the core's
// saturation enabled; its output channels are the primary voltage, the
// current and the compensation current of winding 1 and the flux of the
// wound limb of winding 1.
#include <cmath>

#include "controls/accessors.hpp"
#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s4.hpp"
#include "run/case_routines.hpp"
#include "transformers/transformers.hpp"

namespace kalvo {

namespace {

// Two page nodes: a node-map block of four entries; four output channels.
constexpr ModuleLayout kSaturable{"SaturableCore", 0, 0, 0, 0, 4, 4};

void SaturableCore_DSDYN() {
  const ModuleSlices s = DYN_ENTER(kSaturable);
  const std::int32_t ss = NODEMAP(s.node + 1);
  EBR(1, ss) = 0.35 * std::cos(2.0 * 3.141592653589793 * 50.0 * TIME);
  const std::int32_t enabled = 1, itf = 1;
  const double f = 50.0;
  TFSAT_RAMP(enabled, itf, f);
  DYN_LEAVE(kSaturable);
}

void SaturableCore_DSOUT() {
  const ModuleSlices s = OUT_ENTER(kSaturable);
  const std::int32_t ss = NODEMAP(s.node + 1);
  OGB(s.ogb + 1) = NODEVOLT(ss, NODEMAP(s.node + 2 + 1));
  OGB(s.ogb + 2) = TFCUR(1, 1);
  OGB(s.ogb + 3) = TFCURSAT(1, 1);
  OGB(s.ogb + 4) = TSSEGB(1, 1);
  OUT_LEAVE(kSaturable);
}

void SaturableCore_BEGIN() { BEGIN_ENTER(kSaturable); }

const CaseModule kSaturableModule{"SaturableCore", &SaturableCore_DSDYN, &SaturableCore_DSOUT,
                                  &SaturableCore_BEGIN, &SaturableCore_BEGIN};
const CaseModuleRegistration kSaturableRegistration(kSaturableModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
