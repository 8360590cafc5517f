// A case of two electrical subsystems on one page of module "TwoSubsystems":
// in subsystem 1 a 100 V source behind 1 ohm at node 1, 10 ohm from node 1
// to ground, 10 mH from node 1 to node 2 and 5 ohm from node 2 to ground;
// in subsystem 2 a 100 V source behind 10 ohm charging 50 uF. Its output
// channels: the voltages of both nodes of subsystem 1, the inductor
// current, the capacitor voltage and the capacitor current.
#include "controls/accessors.hpp"
#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

namespace {

// Three page nodes: a node-map block of five entries.
constexpr ModuleLayout kTwoSubsystems{"TwoSubsystems", 0, 0, 0, 0, 5, 5};

void TwoSubsystems_DSDYN() {
  DYN_ENTER(kTwoSubsystems);
  DYN_LEAVE(kTwoSubsystems);
}

// After the network solution. The page's branches are numbered in page
// order within their subsystem: the inductor is branch 3 of subsystem 1,
// the capacitor branch 2 of subsystem 2.
void TwoSubsystems_DSOUT() {
  const ModuleSlices s = OUT_ENTER(kTwoSubsystems);
  const std::int32_t n1 = NODEMAP(s.node + 2 + 1);
  const std::int32_t n2 = NODEMAP(s.node + 2 + 2);
  const std::int32_t n3 = NODEMAP(s.node + 2 + 3);
  OGB(s.ogb + 1) = NODEVOLT(1, n1);
  OGB(s.ogb + 2) = NODEVOLT(1, n2);
  OGB(s.ogb + 3) = CBR(3, 1);
  OGB(s.ogb + 4) = NODEVOLT(2, n3);
  OGB(s.ogb + 5) = CBR(2, 2);
  OUT_LEAVE(kTwoSubsystems);
}

void TwoSubsystems_BEGIN() { BEGIN_ENTER(kTwoSubsystems); }

const CaseModule kTwoSubsystemsModule{"TwoSubsystems", &TwoSubsystems_DSDYN, &TwoSubsystems_DSOUT,
                                      &TwoSubsystems_BEGIN, &TwoSubsystems_BEGIN};
const CaseModuleRegistration kTwoSubsystemsRegistration(kTwoSubsystemsModule,
                                                        CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
