// A case with a network: a 10 V source behind 1 ohm feeding 1 ohm and 2 ohm
// in series to ground, on one page of module "Divider"; its output channel
// is the voltage of the page's node 2.
#include "controls/accessors.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

namespace {

// Two page nodes: a node-map block of four entries.
constexpr ModuleLayout kDivider{"Divider", 0, 0, 0, 0, 1, 4};

void Divider_DSDYN() {
  DYN_ENTER(kDivider);
  DYN_LEAVE(kDivider);
}

// After the network solution: the voltage of local node 2 of the page's
// subsystem.
void Divider_DSOUT() {
  const ModuleSlices s = OUT_ENTER(kDivider);
  const std::int32_t ss = NODEMAP(s.node + 1);
  const std::int32_t node = NODEMAP(s.node + 2 + 2);
  OGB(s.ogb + 1) = NODEVOLT(ss, node);
  OUT_LEAVE(kDivider);
}

void Divider_BEGIN() { BEGIN_ENTER(kDivider); }

const CaseModule kDividerModule{"Divider", &Divider_DSDYN, &Divider_DSOUT, &Divider_BEGIN,
                                &Divider_BEGIN};
const CaseModuleRegistration kDividerRegistration(kDividerModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
