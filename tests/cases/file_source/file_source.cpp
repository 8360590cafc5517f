// A case of one module, "Source", without network: the sampled-data file
// "ramp.txt" of the run folder played at 1 kHz from the start and from
// 1 ms on.
#include "controls/file_playback.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

namespace {

constexpr ModuleLayout kSource{"Source", 0, 0, 0, 0, 2, 2};

void Source_DSDYN() {
  const ModuleSlices s = DYN_ENTER(kSource);
  double played[1] = {};
  FILEREAD("ramp.txt", 1, 1, 1, 0, 1000.0, played);
  double started[1] = {};
  FILEREAD_T("ramp.txt", 1, 1, 1, 0, 0, 1000.0, 0.001, started);
  OGB(s.ogb + 1) = played[0];
  OGB(s.ogb + 2) = started[0];
  DYN_LEAVE(kSource);
}

void Source_DSOUT() {
  OUT_ENTER(kSource);
  OUT_LEAVE(kSource);
}

void Source_BEGIN() { BEGIN_ENTER(kSource); }

const CaseModule kSourceModule{"Source", &Source_DSDYN, &Source_DSOUT, &Source_BEGIN, &Source_BEGIN};
const CaseModuleRegistration kSourceRegistration(kSourceModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
