// A case whose old-style model takes 8 words of STOR on its first step and
// 6 on every later one: the storage-pointer check stops it after the first
// step.
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

namespace {

constexpr ModuleLayout kDrift{"Drift", 0, 0, 0, 0, 1, 2};

// The faulty model: its slice depends on the step.
void DRIFTMODEL(double& OUT) {
  const std::int32_t k = ISINITSTEP ? 8 : 6;
  double* s = stor_slice<StorFamily::STOR>(k);
  s[0] += 1.0;
  OUT = s[0];
  NEXC += k;
}

void Drift_DSDYN() {
  const ModuleSlices s = DYN_ENTER(kDrift);
  double out = 0.0;
  DRIFTMODEL(out);
  OGB(s.ogb + 1) = out;
  DYN_LEAVE(kDrift);
}

void Drift_DSOUT() {
  OUT_ENTER(kDrift);
  OUT_LEAVE(kDrift);
}

void Drift_BEGIN() { BEGIN_ENTER(kDrift); }

const CaseModule kDriftModule{"Drift", &Drift_DSDYN, &Drift_DSOUT, &Drift_BEGIN, &Drift_BEGIN};
const CaseModuleRegistration kDriftRegistration(kDriftModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
