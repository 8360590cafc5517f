// A case of two electrical subsystems joined only by a line, on one page of
// module "LinePair": a source behind a resistance at the sending end in
// subsystem 1, the receiving end open in subsystem 2. Its output channels:
// the voltages of the two line ends.
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

namespace {

// Two page nodes: a node-map block of four entries.
constexpr ModuleLayout kLinePair{"LinePair", 0, 0, 0, 0, 4, 2};

void LinePair_DSDYN() {
  DYN_ENTER(kLinePair);
  DYN_LEAVE(kLinePair);
}

void LinePair_DSOUT() {
  const ModuleSlices s = OUT_ENTER(kLinePair);
  OGB(s.ogb + 1) = VNODE(NODEMAP(s.node + 2 + 1), 1);
  OGB(s.ogb + 2) = VNODE(NODEMAP(s.node + 2 + 2), 2);
  OUT_LEAVE(kLinePair);
}

void LinePair_BEGIN() { BEGIN_ENTER(kLinePair); }

const CaseModule kLinePairModule{"LinePair", &LinePair_DSDYN, &LinePair_DSOUT, &LinePair_BEGIN, &LinePair_BEGIN};
const CaseModuleRegistration kLinePairRegistration(kLinePairModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
