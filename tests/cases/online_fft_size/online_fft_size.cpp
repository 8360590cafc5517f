// A scanner whose harmonic count (8) gives a ring size outside 16 .. 2048: the
// run stops when the scanner is first called.
#include "tests/cases/online_fft_scan.hpp"

namespace kalvo {

namespace {

constexpr ModuleLayout kScanSize{"ScanSize", 0, 0, 0, 0, 5, 2};
using ScanSize = OnlineFftScan<kScanSize, 8>;

const CaseModule kScanSizeModule = ScanSize::Module();
const CaseModuleRegistration kScanSizeRegistration(kScanSizeModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
