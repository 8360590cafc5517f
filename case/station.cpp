// Module "Station", the top module of the example case.
#include "example.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

namespace {
// Station's layout is given to every enter call here, and DSDYN and DSOUT also give it to the
// matching leave call.
constexpr ModuleLayout kStation{"Station", 0, 0, 0, 0, 0, 2};
}  // namespace

// Main's dynamics run between Station's enter and leave, the order that nests the one Main
// instance inside Station.
void Station_DSDYN() {
  DYN_ENTER(kStation);
  Main_DSDYN();
  DYN_LEAVE(kStation);
}

void Station_DSOUT() {
  OUT_ENTER(kStation);
  Main_DSOUT();
  OUT_LEAVE(kStation);
}

// BEGIN1 and BEGIN2 enter Station and then Main, with no leave call.
void Station_BEGIN1() {
  BEGIN_ENTER(kStation);
  Main_BEGIN1();
}

void Station_BEGIN2() {
  BEGIN_ENTER(kStation);
  Main_BEGIN2();
}

namespace {
const CaseModule kStationModule{"Station", &Station_DSDYN, &Station_DSOUT, &Station_BEGIN1,
                                &Station_BEGIN2};
// Only Station registers with kTop; Main's registration has no such flag.
const CaseModuleRegistration kStationRegistration(kStationModule, CaseModuleRegistration::kTop);
}  // namespace

}  // namespace kalvo
