// A scanner of 255 harmonics at 50 Hz samples every 39 us, faster than the
// 50 us time step: the run stops when the first sample is due.
#include "tests/cases/online_fft_scan.hpp"

namespace kalvo {

namespace {

constexpr ModuleLayout kScanRate{"ScanRate", 0, 0, 0, 0, 5, 2};
using ScanRate = OnlineFftScan<kScanRate, 255>;

const CaseModule kScanRateModule = ScanRate::Module();
const CaseModuleRegistration kScanRateRegistration(kScanRateModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
