// A 10 V, 50 Hz three-phase set on the three source branches of page
// "Source", each behind 1 ohm and feeding 9 ohm to ground. STOI 1 picks the
// source: 0 ESYS1 on branches 1, 2, 3; 1 ESYS1 with branch 1 given as -1
// (phase A reversed); 2 EBR3P2 on -1, -2, 3, which the source refuses.
// Output channels: the three load voltages.
#include "controls/accessors.hpp"
#include "controls/sources.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

namespace {

// Three page nodes: a node-map block of five entries.
constexpr ModuleLayout kSource{"Source", 0, 1, 0, 0, 3, 5};

void Source_DSDYN() {
  const ModuleSlices m = DYN_ENTER(kSource);
  const std::int32_t ss = NODEMAP(m.node + 1);
  const double amplitude = 10.0;
  const double w = 314.1592653589793;  // 50 Hz
  const double phase = 0.0;
  switch (STOI(m.stoi + 1)) {
    case 0: ESYS1(ss, 1, 2, 3, amplitude, w, phase); break;
    case 1: ESYS1(ss, -1, 2, 3, amplitude, w, phase); break;
    default: EBR3P2(ss, -1, -2, 3, amplitude, w, phase, 0.0); break;
  }
  DYN_LEAVE(kSource);
}

void Source_DSOUT() {
  const ModuleSlices m = OUT_ENTER(kSource);
  const std::int32_t ss = NODEMAP(m.node + 1);
  for (std::int32_t k = 1; k <= 3; ++k) OGB(m.ogb + k) = NODEVOLT(ss, NODEMAP(m.node + 2 + k));
  OUT_LEAVE(kSource);
}

void Source_BEGIN() { BEGIN_ENTER(kSource); }

const CaseModule kSourceModule{"Source", &Source_DSDYN, &Source_DSOUT, &Source_BEGIN, &Source_BEGIN};
const CaseModuleRegistration kSourceRegistration(kSourceModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
