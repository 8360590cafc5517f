// A case of two electrical subsystems joined only by a frequency-dependent
// line, on one page of module "FdLines": a source behind a resistance at the
// sending end in subsystem 1, the receiving end open in subsystem 2. Its
// output channels: the voltages of the two line ends.
#include "tests/cases/line_ends_module.hpp"

namespace kalvo {

namespace {

constexpr ModuleLayout kFdLines{"FdLines", 0, 0, 0, 0, 4, 2};
using FdLines = LineEndsModule<kFdLines>;

const CaseModule kFdLinesModule = FdLines::Module();
const CaseModuleRegistration kFdLinesRegistration(kFdLinesModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
