// A case whose begin pass calls a check routine with bad data: a counter with equal limits.
// The run stops in the begin pass of the first step, before any output.
#include "controls/function_blocks.hpp"
#include "tests/cases/begin_check_module.hpp"

namespace kalvo {

namespace {

constexpr ModuleLayout kLimits{"Limits", 0, 0, 0, 0, 1, 2};
void Check() { COUNTER(3, 3, 0); }

const CaseModule kLimitsModule = BeginCheckModule<kLimits, &Check>::Module();
const CaseModuleRegistration kLimitsRegistration(kLimitsModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
