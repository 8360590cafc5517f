// A case of two electrical subsystems joined only by a frequency-dependent
// line, on one page of module "FdLines": a source behind a resistance at the
// sending end in subsystem 1, the receiving end open in subsystem 2. Its
// output channels: the voltages of the two line ends.
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

namespace {

// Two page nodes: a node-map block of four entries.
constexpr ModuleLayout kFdLines{"FdLines", 0, 0, 0, 0, 4, 2};

void FdLines_DSDYN() {
  DYN_ENTER(kFdLines);
  DYN_LEAVE(kFdLines);
}

void FdLines_DSOUT() {
  const ModuleSlices s = OUT_ENTER(kFdLines);
  OGB(s.ogb + 1) = VNODE(NODEMAP(s.node + 2 + 1), 1);
  OGB(s.ogb + 2) = VNODE(NODEMAP(s.node + 2 + 2), 2);
  OUT_LEAVE(kFdLines);
}

void FdLines_BEGIN() { BEGIN_ENTER(kFdLines); }

const CaseModule kFdLinesModule{"FdLines", &FdLines_DSDYN, &FdLines_DSOUT, &FdLines_BEGIN, &FdLines_BEGIN};
const CaseModuleRegistration kFdLinesRegistration(kFdLinesModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
