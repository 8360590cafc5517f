// A case whose begin pass gives an x-y table two equal x values (0, 1, 1):
// the run stops in the begin pass of the first step, before any output.
#include "controls/xy_tables.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

namespace {

constexpr ModuleLayout kTable{"Table", 0, 0, 0, 0, 1, 2};

void Table_DSDYN() {
  const ModuleSlices s = DYN_ENTER(kTable);
  double y[10] = {};
  XY_LOOKUP(3, 1, 0, TIME, y);
  OGB(s.ogb + 1) = y[0];
  DYN_LEAVE(kTable);
}

void Table_DSOUT() {
  OUT_ENTER(kTable);
  OUT_LEAVE(kTable);
}

void Table_BEGIN1() {
  BEGIN_ENTER(kTable);
  // Column 1 the x values, column 2 the y values, of 10 rows each.
  double t[10 * 11] = {};
  t[1] = 1.0;
  t[2] = 1.0;
  t[10] = 5.0;
  t[11] = 6.0;
  t[12] = 7.0;
  XY_TABLE_T(3, 1, t);
}

void Table_BEGIN2() { BEGIN_ENTER(kTable); }

const CaseModule kTableModule{"Table", &Table_DSDYN, &Table_DSOUT, &Table_BEGIN1, &Table_BEGIN2};
const CaseModuleRegistration kTableRegistration(kTableModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
