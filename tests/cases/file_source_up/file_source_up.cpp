// A case of one module, "Up", without network: the sampled-data file
// "ramp.txt" of the folder above the run folder (path flag 0) played at
// 1 kHz from the start and from 1 ms on.
#include "controls/file_playback.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

namespace {

constexpr ModuleLayout kUp{"Up", 0, 0, 0, 0, 2, 2};

void Up_DSDYN() {
  const ModuleSlices s = DYN_ENTER(kUp);
  double played[1] = {};
  FILEREAD("ramp.txt", 0, 1, 1, 0, 1000.0, played);
  double started[1] = {};
  FILEREAD_T("ramp.txt", 0, 1, 1, 0, 0, 1000.0, 0.001, started);
  OGB(s.ogb + 1) = played[0];
  OGB(s.ogb + 2) = started[0];
  DYN_LEAVE(kUp);
}

void Up_DSOUT() {
  OUT_ENTER(kUp);
  OUT_LEAVE(kUp);
}

void Up_BEGIN() { BEGIN_ENTER(kUp); }

const CaseModule kUpModule{"Up", &Up_DSDYN, &Up_DSOUT, &Up_BEGIN, &Up_BEGIN};
const CaseModuleRegistration kUpRegistration(kUpModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
