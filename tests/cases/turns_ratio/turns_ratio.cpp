// A case with a transformer: module "TurnsRatio" on one page; its output
// channels are the voltages of the page's nodes 1 and 2.
#include "controls/accessors.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

namespace {

// Two page nodes: a node-map block of four entries; two output channels.
constexpr ModuleLayout kTurnsRatio{"TurnsRatio", 0, 0, 0, 0, 2, 4};

void TurnsRatio_DSDYN() {
  DYN_ENTER(kTurnsRatio);
  DYN_LEAVE(kTurnsRatio);
}

void TurnsRatio_DSOUT() {
  const ModuleSlices s = OUT_ENTER(kTurnsRatio);
  const std::int32_t ss = NODEMAP(s.node + 1);
  OGB(s.ogb + 1) = NODEVOLT(ss, NODEMAP(s.node + 2 + 1));
  OGB(s.ogb + 2) = NODEVOLT(ss, NODEMAP(s.node + 2 + 2));
  OUT_LEAVE(kTurnsRatio);
}

void TurnsRatio_BEGIN() { BEGIN_ENTER(kTurnsRatio); }

const CaseModule kTurnsRatioModule{"TurnsRatio", &TurnsRatio_DSDYN, &TurnsRatio_DSOUT, &TurnsRatio_BEGIN,
                                   &TurnsRatio_BEGIN};
const CaseModuleRegistration kTurnsRatioRegistration(kTurnsRatioModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
