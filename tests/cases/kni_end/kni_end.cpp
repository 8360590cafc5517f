// One end of a line shared with another engine process, on one page of
// module "KniEnd": the page's one node is node 1 of subsystem 1. Its output
// channel: the voltage of that node. The map file given with the run says
// whether the end is the server end (the line model, with a source behind a
// resistance on the page) or the client end (an open node). The control
// signals the end receives over the line are sent back over it: each step
// copies the received signals (CSCR) into the sent ones (CSCS), slot by slot.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "controls/accessors.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

namespace {

constexpr ModuleLayout kKniEnd{"KniEnd", 0, 0, 0, 0, 1, 1};

void KniEnd_DSDYN() {
  DYN_ENTER(kKniEnd);
  const std::size_t signals = std::min(CSCS.size(), CSCR.size());
  for (std::size_t k = 1; k <= signals; ++k) CSCS(static_cast<std::int64_t>(k)) = CSCR(static_cast<std::int64_t>(k));
  DYN_LEAVE(kKniEnd);
}

void KniEnd_DSOUT() {
  const ModuleSlices s = OUT_ENTER(kKniEnd);
  OGB(s.ogb + 1) = NODEVOLT(1, NODEMAP(s.node + 2 + 1));
  OUT_LEAVE(kKniEnd);
}

void KniEnd_BEGIN() { BEGIN_ENTER(kKniEnd); }

const CaseModule kKniEndModule{"KniEnd", &KniEnd_DSDYN, &KniEnd_DSOUT, &KniEnd_BEGIN, &KniEnd_BEGIN};
const CaseModuleRegistration kKniEndRegistration(kKniEndModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
