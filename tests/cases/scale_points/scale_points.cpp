// A case whose begin pass calls a check routine with bad data: a scale conversion through two points of equal input.
// The run stops in the begin pass of the first step, before any output.
#include "controls/function_blocks.hpp"
#include "tests/cases/begin_check_module.hpp"

namespace kalvo {

namespace {

constexpr ModuleLayout kScale{"Scale", 0, 0, 0, 0, 1, 2};
void Check() { CONVERTSCALE(1.0, 0.0, 1.0, 5.0); }

const CaseModule kScaleModule = BeginCheckModule<kScale, &Check>::Module();
const CaseModuleRegistration kScaleRegistration(kScaleModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
