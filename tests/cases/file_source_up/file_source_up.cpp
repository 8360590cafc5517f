// A case of one module, "Up", without network: the sampled-data file
// "ramp.txt" of the folder above the run folder (path flag 0) played at
// 1 kHz from the start and from 1 ms on.
#include "tests/cases/file_source_module.hpp"

namespace kalvo {

namespace {

constexpr ModuleLayout kUp{"Up", 0, 0, 0, 0, 2, 2};
using Up = FileSourceModule<kUp, 0>;

const CaseModule kUpModule = Up::Module();
const CaseModuleRegistration kUpRegistration(kUpModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
