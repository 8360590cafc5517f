// A case of one module, "Filters", without network: a first-order transfer
// function written in powers of s/w and a Butterworth low-pass filter
// block, both driven by a unit step from the second step on.
#include "controls/nth_order.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

namespace {

constexpr ModuleLayout kFilters{"Filters", 0, 0, 0, 0, 2, 2};

void Filters_DSDYN() {
  const ModuleSlices s = DYN_ENTER(kFilters);
  const double x = TIME > 0.0 ? 1.0 : 0.0;
  const double num[11] = {1.0};
  const double den[11] = {1.0, 1.0};
  const double x0[10] = {};
  double scaled = 0.0;
  TFN_SCALED(1, num, den, x0, 1, 100.0, x, scaled);
  double filtered = 0.0;
  BCFILTER(2, 50.0, 0.0, 0.0, 1, 1, 1, x, filtered);
  OGB(s.ogb + 1) = scaled;
  OGB(s.ogb + 2) = filtered;
  DYN_LEAVE(kFilters);
}

void Filters_DSOUT() {
  OUT_ENTER(kFilters);
  OUT_LEAVE(kFilters);
}

void Filters_BEGIN() { BEGIN_ENTER(kFilters); }

const CaseModule kFiltersModule{"Filters", &Filters_DSDYN, &Filters_DSOUT, &Filters_BEGIN, &Filters_BEGIN};
const CaseModuleRegistration kFiltersRegistration(kFiltersModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
