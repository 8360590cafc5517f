// A case of two electrical subsystems joined only by a line, on one page of
// module "LinePair": a source behind a resistance at the sending end in
// subsystem 1, the receiving end open in subsystem 2. Its output channels:
// the voltages of the two line ends.
#include "tests/cases/line_ends_module.hpp"

namespace kalvo {

namespace {

constexpr ModuleLayout kLinePair{"LinePair", 0, 0, 0, 0, 4, 2};
using LinePair = LineEndsModule<kLinePair>;

const CaseModule kLinePairModule = LinePair::Module();
const CaseModuleRegistration kLinePairRegistration(kLinePairModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
