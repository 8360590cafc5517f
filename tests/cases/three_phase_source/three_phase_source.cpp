// A 60 Hz three-phase set of 100 V peak and phase 0.3 rad from ESYS1 on the
// three source branches of page "Source", each behind 1 ohm and feeding
// 9 ohm to ground. A zero-crossing detector watches phase A's load voltage
// of the latest solution; STOF 1 and 2 carry its event pair to the output
// routine. Output channels: the three load voltages, the crossing
// direction and its offset.
#include "controls/accessors.hpp"
#include "controls/events.hpp"
#include "controls/sources.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

namespace {

// Three page nodes: a node-map block of five entries.
constexpr ModuleLayout kSource{"Source", 0, 0, 2, 0, 5, 5};

void Source_DSDYN() {
  const ModuleSlices m = DYN_ENTER(kSource);
  const std::int32_t ss = NODEMAP(m.node + 1);
  const std::int32_t a = 1, b = 2, c = 3;
  const double amplitude = 100.0;
  const double w = 376.99111843077515;  // 60 Hz
  const double phase = 0.3;
  ESYS1(ss, a, b, c, amplitude, w, phase);
  double pair[2];
  KALVO_ZCD(NODEVOLT(ss, NODEMAP(m.node + 2 + 1)), pair);
  STOF(m.stof + 1) = pair[0];
  STOF(m.stof + 2) = pair[1];
  DYN_LEAVE(kSource);
}

void Source_DSOUT() {
  const ModuleSlices m = OUT_ENTER(kSource);
  const std::int32_t ss = NODEMAP(m.node + 1);
  for (std::int32_t k = 1; k <= 3; ++k) OGB(m.ogb + k) = NODEVOLT(ss, NODEMAP(m.node + 2 + k));
  OGB(m.ogb + 4) = STOF(m.stof + 1);
  OGB(m.ogb + 5) = STOF(m.stof + 2);
  OUT_LEAVE(kSource);
}

void Source_BEGIN() { BEGIN_ENTER(kSource); }

const CaseModule kSourceModule{"Source", &Source_DSDYN, &Source_DSOUT, &Source_BEGIN, &Source_BEGIN};
const CaseModuleRegistration kSourceRegistration(kSourceModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
