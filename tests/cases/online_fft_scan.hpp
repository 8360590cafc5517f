// The one module of the online_fft cases (no network): ON_LINE_FFT of
// Harmonics harmonics (filter off, peak magnitudes, phases in degrees) on
// u = 100 cos(2 pi 150 TIME + 30 degrees) with a 50 Hz fundamental. Output
// channels: the sample slot, the magnitudes of harmonics 1 and 3, the phase
// of harmonic 3 and the DC value. Each case names its module and picks the
// harmonic count.
#pragma once

#include <cmath>
#include <cstdint>

#include "controls/freq_scanner.hpp"
#include "tests/cases/test_module.hpp"

namespace kalvo {

template <std::int32_t Harmonics>
void ScanHarmonics(const ModuleSlices& m) {
  const double u = 100.0 * std::cos(2.0 * 3.141592653589793 * 150.0 * TIME + 30.0 * 0.017453292519943);
  std::int32_t slot = 0;
  double mag[Harmonics] = {};
  double ph[Harmonics] = {};
  double dc = 0.0;
  ON_LINE_FFT(1, 1, Harmonics, 0, 0, 50.0, u, slot, mag, ph, dc);
  OGB(m.ogb + 1) = slot;
  OGB(m.ogb + 2) = mag[0];
  OGB(m.ogb + 3) = mag[2];
  OGB(m.ogb + 4) = ph[2];
  OGB(m.ogb + 5) = dc;
}

template <const ModuleLayout& Layout, std::int32_t Harmonics>
using OnlineFftScan = TestModule<Layout, &ScanHarmonics<Harmonics>>;

}  // namespace kalvo
