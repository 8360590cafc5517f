// The scanner of 7 harmonics, sampling on the 50 us time step.
#include "tests/cases/online_fft_scan.hpp"

namespace kalvo {

namespace {

constexpr ModuleLayout kScan{"Scan", 0, 0, 0, 0, 5, 2};
using Scan = OnlineFftScan<kScan, 7>;

const CaseModule kScanModule = Scan::Module();
const CaseModuleRegistration kScanRegistration(kScanModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
