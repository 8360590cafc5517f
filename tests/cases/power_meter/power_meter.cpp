// A balanced 50 Hz set of 10 V peak from ESYS1 on the three source
// branches, each behind 1 ohm and feeding 9 ohm to ground. P3PH3 and Q3PH3
// measure the power into the three load branches at their from-nodes,
// unsmoothed. Output channels: the two powers.
#include "controls/meters_power.hpp"
#include "controls/sources.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

namespace {

constexpr ModuleLayout kMeter{"Meter", 0, 0, 0, 0, 2, 5};

void Meter_DSDYN() {
  const ModuleSlices m = DYN_ENTER(kMeter);
  const std::int32_t ss = NODEMAP(m.node + 1);
  ESYS1(ss, 1, 2, 3, 10.0, 314.1592653589793, 0.0);
  OGB(m.ogb + 1) = P3PH3(ss, 4, 5, 6, 0.0, 0);
  OGB(m.ogb + 2) = Q3PH3(ss, 4, 5, 6, 0.0, 0);
  DYN_LEAVE(kMeter);
}

void Meter_DSOUT() {
  OUT_ENTER(kMeter);
  OUT_LEAVE(kMeter);
}

void Meter_BEGIN() { BEGIN_ENTER(kMeter); }

const CaseModule kMeterModule{"Meter", &Meter_DSDYN, &Meter_DSOUT, &Meter_BEGIN, &Meter_BEGIN};
const CaseModuleRegistration kMeterRegistration(kMeterModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
