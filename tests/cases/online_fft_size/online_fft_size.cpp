// A scanner whose harmonic count (8) gives a ring size outside 16 .. 2048: the
// run stops when the scanner is first called.
// One module without network: ON_LINE_FFT of 8 harmonics (filter off,
// peak magnitudes, phases in degrees) on u = 100 cos(2 pi 150 TIME + 30
// degrees) with a 50 Hz fundamental. Output channels: the sample slot, the
// magnitudes of harmonics 1 and 3, the phase of harmonic 3 and the DC value.
#include <cmath>

#include "controls/freq_scanner.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

namespace {

constexpr std::int32_t kHarmonics = 8;
constexpr ModuleLayout kScanSize{"ScanSize", 0, 0, 0, 0, 5, 2};

void ScanSize_DSDYN() {
  const ModuleSlices m = DYN_ENTER(kScanSize);
  const double u = 100.0 * std::cos(2.0 * 3.141592653589793 * 150.0 * TIME + 30.0 * 0.017453292519943);
  std::int32_t slot = 0;
  double mag[kHarmonics] = {};
  double ph[kHarmonics] = {};
  double dc = 0.0;
  ON_LINE_FFT(1, 1, kHarmonics, 0, 0, 50.0, u, slot, mag, ph, dc);
  OGB(m.ogb + 1) = slot;
  OGB(m.ogb + 2) = mag[0];
  OGB(m.ogb + 3) = mag[2];
  OGB(m.ogb + 4) = ph[2];
  OGB(m.ogb + 5) = dc;
  DYN_LEAVE(kScanSize);
}

void ScanSize_DSOUT() {
  OUT_ENTER(kScanSize);
  OUT_LEAVE(kScanSize);
}

void ScanSize_BEGIN() { BEGIN_ENTER(kScanSize); }

const CaseModule kScanSizeModule{"ScanSize", &ScanSize_DSDYN, &ScanSize_DSOUT, &ScanSize_BEGIN, &ScanSize_BEGIN};
const CaseModuleRegistration kScanSizeRegistration(kScanSizeModule, CaseModuleRegistration::kTop);

}  // namespace

}  // namespace kalvo
