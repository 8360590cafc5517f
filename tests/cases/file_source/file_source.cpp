// A case of one module, "Source", without network: the sampled-data file
// "ramp.txt" of the run folder played at 1 kHz from the start and from
// 1 ms on.
#include "tests/cases/file_source_module.hpp"

namespace kalvo {

namespace {

constexpr ModuleLayout kSource{"Source", 0, 0, 0, 0, 2, 2};
using Source = FileSourceModule<kSource, 1>;

const CaseModule kSourceModule = Source::Module();
const CaseModuleRegistration kSourceRegistration(kSourceModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
