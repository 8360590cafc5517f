// A case of one electrical subsystem on one page of module "SpreadPage",
// whose map entry is in the spread form: a 100 V source behind 1 ohm at
// node 1, 10 mH from node 1 to node 2, 5 ohm from node 2 to ground. As the
// routines of such a page do, the output routine gives each node's
// subsystem itself (1) and does not read the page's entry. Its output
// channels: the two node voltages and the inductor current (branch 2).
#include "controls/accessors.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

namespace {

// Two page nodes: a node-map block of four entries.
constexpr ModuleLayout kSpreadPage{"SpreadPage", 0, 0, 0, 0, 3, 4};

void SpreadPage_DSDYN() {
  DYN_ENTER(kSpreadPage);
  DYN_LEAVE(kSpreadPage);
}

void SpreadPage_DSOUT() {
  const ModuleSlices s = OUT_ENTER(kSpreadPage);
  const std::int32_t ss = 1;
  OGB(s.ogb + 1) = NODEVOLT(ss, NODEMAP(s.node + 2 + 1));
  OGB(s.ogb + 2) = NODEVOLT(ss, NODEMAP(s.node + 2 + 2));
  OGB(s.ogb + 3) = BRCUR(ss, 2);
  OUT_LEAVE(kSpreadPage);
}

void SpreadPage_BEGIN() { BEGIN_ENTER(kSpreadPage); }

const CaseModule kSpreadPageModule{"SpreadPage", &SpreadPage_DSDYN, &SpreadPage_DSOUT, &SpreadPage_BEGIN,
                                   &SpreadPage_BEGIN};
const CaseModuleRegistration kSpreadPageRegistration(kSpreadPageModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
