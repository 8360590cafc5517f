// The on-line frequency scanner and its companions: the transform against a
// direct sum, known harmonics recovered exactly, the anti-alias filter and
// its correction tables, the sixth-order filter, sequence components and
// frequency tracking.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "controls/freq_scanner.hpp"
#include "tests/controls/meter_test_util.hpp"

namespace kalvo {
namespace {

using test::MeterTest;
using test::StartStep;

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180.0;

// Against X[m] = sum of x[n] e^(-j 2 pi n m / H) summed directly in long
// double: magnitude |X[k] + conj(X[H-k])| / H, phase of a cosine
// atan2(-Im X[H-k], Re X[H-k]), DC from X[0] and X[H/2].
TEST(FftSpectrum, MatchesADirectSum) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  for (std::int32_t n : {7, 63, 1023}) {
    const int h = 2 * (n + 1);
    std::vector<double> x(static_cast<std::size_t>(h));
    for (double& v : x) v = dist(gen);
    std::vector<double> mag(static_cast<std::size_t>(n)), ph(static_cast<std::size_t>(n));
    double dc = 0.0;
    FFT_SPECTRUM(x.data(), n, mag.data(), ph.data(), dc);
    auto X = [&](int m) {
      std::complex<long double> s = 0;
      for (int i = 0; i < h; ++i) {
        const long double a = -2.0L * 3.14159265358979323846L * ((static_cast<long>(i) * m) % h) / h;
        s += static_cast<long double>(x[static_cast<std::size_t>(i)]) * std::complex<long double>(std::cos(a), std::sin(a));
      }
      return std::complex<double>(static_cast<double>(s.real()), static_cast<double>(s.imag()));
    };
    for (int k = 1; k <= n; k += (n > 100 ? 37 : 1)) {
      const std::complex<double> lo = X(k), hi = X(h - k);
      EXPECT_NEAR(mag[static_cast<std::size_t>(k - 1)], std::abs(lo + std::conj(hi)) / h, 1e-12) << n << " " << k;
      EXPECT_NEAR(ph[static_cast<std::size_t>(k - 1)], std::atan2(-hi.imag(), hi.real()), 1e-9) << n << " " << k;
    }
    const std::complex<double> x0 = X(0), xh = X(h / 2);
    EXPECT_NEAR(dc, std::abs(x0 + std::conj(xh)) * x0.real() / (std::abs(x0) * h), 1e-12) << n;
  }
}

// Scanner of 7 harmonics at 50 Hz, filter off, with steps of 125 us: a
// sample every 10 steps, 16 per 20 ms. u = A cos(2 pi k 50 t + phi).
class Scanner : public MeterTest {
 protected:
  struct Out {
    double mag[7] = {}, ph[7] = {}, dc = 0;
    std::int32_t slot = -1;
  };
  Out Run(int steps, std::int32_t kind, std::int32_t form, std::int32_t filter,
          const std::function<double(double)>& u) {
    Out o;
    for (int n = 0; n < steps; ++n) {
      StartStep(n);
      ON_LINE_FFT(kind, form, 7, filter, 0, 50.0, u(TIME), o.slot, o.mag, o.ph, o.dc);
      EXPECT_EQ(NEXC, online_fft_slots(7));
      EXPECT_EQ(NSTORF, 2);
    }
    return o;
  }
};

TEST_F(Scanner, KnownHarmonicsAndOutputForms) {
  struct Row {
    int k;
    double amp, phi_deg;
    std::int32_t kind, form;
    double mag, ph;
  };
  const double r2 = 0.707106781186548;
  for (const Row& r : {Row{3, 100.0, 30.0, 1, 1, 100.0, 30.0}, Row{1, 10.0, -60.0, 0, 1, 10.0 * r2, -60.0},
                       Row{7, 2.0, 45.0, 1, 0, 2.0, 45.0 * kDeg}, Row{2, 5.0, 0.0, 1, 2, 5.0, kPi / 2.0},
                       Row{5, 5.0, 120.0, 1, 3, 5.0, -150.0}}) {
    Allocate();
    DELT = 125e-6;
    const Out o = Run(500, r.kind, r.form, 0, [&](double t) {
      return r.amp * std::cos(2.0 * kPi * r.k * 50.0 * t + r.phi_deg * kDeg);
    });
    for (int k = 1; k <= 7; ++k) {
      EXPECT_NEAR(o.mag[k - 1], k == r.k ? r.mag : 0.0, 1e-12 * r.amp) << r.k << " " << k;
    }
    EXPECT_NEAR(o.ph[r.k - 1], r.ph, 1e-9) << r.k;
    EXPECT_NEAR(o.dc, 0.0, 1e-12 * r.amp);
  }
}

// A constant c, once the ring is full: DC = c, every magnitude and phase 0.
TEST_F(Scanner, ConstantSignal) {
  DELT = 125e-6;
  const Out o = Run(200, 1, 1, 0, [](double) { return -4.5; });
  EXPECT_DOUBLE_EQ(o.dc, -4.5);
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(o.mag[k], 0.0);
    EXPECT_EQ(o.ph[k], 0.0);
  }
}

// The first sample goes to slot 2 at 1.25 ms; steps between samples give 0
// and repeat the stored results.
TEST_F(Scanner, SampleSlots) {
  DELT = 125e-6;
  Out o;
  for (int n = 0; n <= 40; ++n) {
    StartStep(n);
    const double mag_before = o.mag[0];
    ON_LINE_FFT(1, 0, 7, 0, 0, 50.0, 1.0 + TIME, o.slot, o.mag, o.ph, o.dc);
    if (n % 10 == 0 && n > 0) {
      EXPECT_EQ(o.slot, n / 10 + 1) << n;
    } else {
      EXPECT_EQ(o.slot, 0) << n;
      EXPECT_EQ(o.mag[0], mag_before) << n;
    }
  }
}

// A sample instant that falls on a step's instant is taken at that step,
// whether it lies a rounding error before or after TIME: the instants are
// sums of the sampling interval, and a run from a snapshot reads them back
// to 16 digits, so their last bits differ between runs. An instant more
// than a millionth of a step after TIME is the next step's. Steps of 125 us, the
// second sample due at step 20 (slot 50 of the slice, the next instant, is
// set before that step's call); its value is interpolated to the instant.
TEST_F(Scanner, SampleInstantOnAStep) {
  struct Row {
    const char* what;
    double shift;  // of the instant from TIME of step 20, in steps
    int ulps;      // and in units of its last place
    int taken_at;
  };
  for (const Row& r : {Row{"one last place after", 0.0, 1, 20}, Row{"four last places after", 0.0, 4, 20},
                       Row{"one last place before", 0.0, -1, 20}, Row{"exactly", 0.0, 0, 20},
                       Row{"two millionths of a step after", 2e-6, 0, 21}}) {
    SCOPED_TRACE(r.what);
    Allocate();
    DELT = 125e-6;
    Out o;
    int taken = -1;
    double sample = 0.0;
    for (int n = 0; n <= 22; ++n) {
      StartStep(n);
      if (n == 20) {
        double t = TIME + r.shift * DELT;
        for (int k = 0; k < std::abs(r.ulps); ++k) t = std::nextafter(t, r.ulps > 0 ? 1.0 : -1.0);
        STOR(50) = t;
      }
      ON_LINE_FFT(1, 0, 7, 0, 0, 50.0, 1.0 + 1000.0 * TIME, o.slot, o.mag, o.ph, o.dc);
      if (n > 10 && o.slot != 0) {
        taken = n;
        sample = STOR(52 + o.slot);
      }
    }
    EXPECT_EQ(taken, r.taken_at);
    EXPECT_NEAR(sample, 1.0 + 1000.0 * (20.0 + r.shift) * DELT, 1e-9);
  }
}

// With the anti-alias filter on (cut-off 337.5 Hz), the correction gives
// back the harmonic's magnitude and phase; table entry 3 128 = 384 belongs to
// exactly 150 Hz. Steps of 12.5 us keep the trapezoidal rule's frequency
// warping small.
TEST_F(Scanner, FilterCorrection) {
  DELT = 12.5e-6;
  const Out o = Run(16000, 1, 1, 1, [](double t) { return 50.0 * std::cos(2.0 * kPi * 150.0 * t + 20.0 * kDeg); });
  EXPECT_NEAR(STORF(1), 0.84375 * 8 * 50.0, 1e-12);
  EXPECT_NEAR(o.mag[2], 50.0, 5e-3);
  EXPECT_NEAR(o.ph[2], 20.0, 0.01);
  EXPECT_NEAR(o.mag[0], 0.0, 1e-3);
}

// The sixth-order filter with the Butterworth coefficients and the
// scanner's cut-off is the scanner's anti-alias filter (its output is the
// filter state x1, slot 43 of the scanner).
TEST_F(Scanner, SixthOrderFilterIsTheAntiAliasFilter) {
  DELT = 50e-6;
  Out o;
  const double fc = 0.84375 * 8 * 60.0;
  for (int n = 0; n < 2000; ++n) {
    StartStep(n);
    const double u = 3.0 * std::cos(2.0 * kPi * 60.0 * TIME) + std::sin(2.0 * kPi * 1300.0 * TIME) + 0.5;
    ON_LINE_FFT(1, 1, 7, 1, 0, 60.0, u, o.slot, o.mag, o.ph, o.dc);
    const double y = LPF6_POLES(u, fc, 1.0, 3.863703305156273, 7.464101615137755, 9.141620172685641,
                                7.464101615137755, 3.863703305156273, 1.0, Logical(false));
    ASSERT_NEAR(y, STOR(43), 1e-12) << n;
    ASSERT_EQ(NEXC, online_fft_slots(7) + kLpf6Slots);
  }
}

// A constant input settles at u/a0 whatever a6: 2 (2 sigma + 1)^6, a6 = 128,
// with a rebuild request on one step.
TEST_F(MeterTest, SixthOrderFilterSettlesAtItsDcGain) {
  double y = 0.0;
  for (int n = 0; n < 4000; ++n) {
    StartStep(n);
    y = LPF6_POLES(6.0, 200.0, 2.0, 24.0, 120.0, 320.0, 480.0, 384.0, 128.0, Logical(n == 100));
  }
  EXPECT_NEAR(y, 3.0, 1e-9);
}

// |B(j k/864)| and its continuous phase at the three documented points.
TEST(AntiAliasTables, DocumentedValues) {
  EXPECT_NEAR(AAF_PHASE(1), 0.0044718795563036, 1e-15);
  EXPECT_NEAR(AAF_PHASE(864), 4.7123889803847, 1e-13);
  EXPECT_NEAR(AAF_PHASE(1023), 5.7023227965656, 1e-13);
  EXPECT_NEAR(AAF_GAIN(864), std::sqrt(2.0), 1e-13);
  for (int k : {1, 100, 500, 1023}) EXPECT_NEAR(AAF_GAIN(k), std::sqrt(1.0 + std::pow(k / 864.0, 12)), 1e-13);
  for (int k = 2; k <= 1023; ++k) ASSERT_GT(AAF_PHASE(k), AAF_PHASE(k - 1));
  // N = 7 uses entries 128, 256, ..., 896, a phase above pi coming back by 2 pi.
  double mag[7], ph[7];
  for (int k = 0; k < 7; ++k) {
    mag[k] = 1.0;
    ph[k] = 0.0;
  }
  FFT_AAF_CORR(7, mag, ph);
  for (int k = 1; k <= 7; ++k) {
    double p = AAF_PHASE(128 * k);
    if (p > kPi) p -= 2.0 * kPi;
    EXPECT_EQ(mag[k - 1], AAF_GAIN(128 * k));
    EXPECT_EQ(ph[k - 1], p);
  }
  EXPECT_LT(ph[6], 0.0);
}

// Balanced sets of magnitude M: positive sequence gives |A| =
// M 0.999999999999999 at its phase, negative sequence |B| likewise.
TEST(SequenceComponents, BalancedSets) {
  const double m = 7.0, phi = 0.7;
  double ma[2] = {m, m}, mb[2] = {m, m}, mc[2] = {m, m};
  double pa[2] = {phi, phi}, pb[2] = {phi - 2.0 * kPi / 3.0, phi + 2.0 * kPi / 3.0},
         pc[2] = {phi + 2.0 * kPi / 3.0, phi - 2.0 * kPi / 3.0};
  SEQ_COMPS(2, 0, ma, mb, mc, pa, pb, pc);
  EXPECT_NEAR(ma[0], m * 0.999999999999999, 1e-14);
  EXPECT_NEAR(pa[0], phi, 1e-14);
  EXPECT_LT(mb[0], 1e-14);
  EXPECT_LT(mc[0], 1e-14);
  EXPECT_NEAR(mb[1], m * 0.999999999999999, 1e-14);
  EXPECT_NEAR(pb[1], phi, 1e-14);
  EXPECT_LT(ma[1], 1e-14);
  // Degrees; N = 0 changes nothing.
  double a[1] = {1.0}, b[1] = {0.0}, c[1] = {0.0}, qa[1] = {kPi / 2}, qb[1] = {0.0}, qc[1] = {0.0};
  SEQ_COMPS(0, 1, a, b, c, qa, qb, qc);
  EXPECT_EQ(a[0], 1.0);
  EXPECT_EQ(qa[0], kPi / 2);
  SEQ_COMPS(1, 1, a, b, c, qa, qb, qc);
  EXPECT_NEAR(a[0], 0.333333333333333, 1e-15);  // a single phase: a third in each sequence
  EXPECT_NEAR(b[0], 0.333333333333333, 1e-15);
  EXPECT_NEAR(c[0], 0.333333333333333, 1e-15);
  EXPECT_NEAR(qa[0], 90.0, 1e-12);
  EXPECT_NEAR(qc[0], 90.0, 1e-12);
}

// 3.6 degrees of drift per update raises the estimate by 1 % per update,
// from TIME >= 2/f on; a jump from 179 to -179 degrees counts as +2.
TEST_F(MeterTest, FrequencyFromPhaseDrift) {
  DELT = 1e-3;
  double f = 0.0;
  double expected = 50.0;
  double phase = 0.0;
  for (int n = 0; n <= 100; ++n) {
    StartStep(n);
    const std::int32_t flag = n % 10 == 0 ? 1 : 0;
    if (flag == 1 && n > 0) phase += 3.6;
    FREQ_FROM_PH(flag, 1, phase, 50.0, f);
    if (flag == 1 && TIME >= 2.0 / expected) expected *= 1.0 + 0.002777777777778 * 3.6;
    ASSERT_NEAR(f, expected, 1e-12) << n;
    ASSERT_EQ(NEXC, kFreqFromPhSlots);
  }
  EXPECT_GT(f, 50.0 * 1.01 * 1.01 * 1.01 * 1.01 * 1.01 * 1.01 * 1.01);
  // The wrap.
  StartStep(101);
  FREQ_FROM_PH(1, 3, 179.0, 50.0, f);
  const double before = f;
  StartStep(102);
  FREQ_FROM_PH(1, 3, -179.0, 50.0, f);
  EXPECT_NEAR(f, before * (1.0 + 0.002777777777778 * 2.0), 1e-12);
}

TEST_F(MeterTest, ScannerSizeOutsideTheListStops) {
  for (std::int32_t n : {8, 2047, 0}) {
    Allocate();
    StartStep(0);
    std::vector<double> x(8192), mag(4096), ph(4096);
    double dc = 0;
    const auto c = test::CaptureBlock([&] { FFT_SPECTRUM(x.data(), n, mag.data(), ph.data(), dc); });
    EXPECT_TRUE(c.stopped);
    EXPECT_TRUE(c.has("Number of harmonics must be 7, 15, 31, 63, 127, 255, 511 or 1023")) << n;
    EXPECT_TRUE(c.has(test::Banner("FFT_SPECTRUM"))) << n;
  }
  Allocate();
  StartStep(0);
  const auto c = test::CaptureBlock([&] {
    LPF6_POLES(1.0, 100.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.0, Logical(false));
  });
  EXPECT_TRUE(c.stopped);
  EXPECT_TRUE(c.has(test::Banner("LPF6_POLES")));
}

}  // namespace
}  // namespace kalvo
