#include "controls/freq_scanner.hpp"

#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>

#include "base/nint.hpp"
#include "controls/meter_support.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "power_electronics/matrix.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "run/step_instants.hpp"

namespace kalvo {

namespace {

using cplx = std::complex<double>;

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.570796326794896;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kInvSqrt2 = 0.707106781186548;

// Denominator of the sixth-order Butterworth low-pass, a0 .. a5 (a6 = 1).
constexpr double kButterworth[6] = {1.0, 3.863703305156273, 7.464101615137755,
                                    9.141620172685641, 7.464101615137755, 3.863703305156273};
constexpr double kHalfA5 = 1.9318516525781364;
// Cut-off of the anti-alias filter per harmonic count: fc = kCutoff (N + 1) F0.
constexpr double kCutoff = 0.84375;

// STOR slots of the sixth-order filters, counted from 1.
constexpr int kAd = 1;      // 1..36 Ad by columns
constexpr int kBd = 37;     // 37..42
constexpr int kState = 43;  // 43..48
constexpr int kPrevU = 49;
// Further slots of the scanner.
constexpr int kNextSample = 50;
constexpr int kLastSlot = 51;
constexpr int kPrevIn = 52;
constexpr int kRing = 53;

// Work areas of the program, contents of no meaning between calls.
struct Work {
  std::array<double, 36> p{}, q{}, pinv{}, w{};
  std::array<std::int32_t, 6> ip{}, jp{};
  std::array<cplx, kFftMaxSize> x{};
  std::array<cplx, kFftMaxSize / 2> twiddle{};  // e^(-j 2 pi k / 2048)
  std::array<double, 1024> gain{}, phase{};     // entry 0: 1 and 0
  bool tables = false;
};
Work work;

// 14 significant digits, as the correction tables are held.
double digits14(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.13e", v);
  return std::strtod(text, nullptr);
}

void make_tables() {
  for (int k = 0; k < kFftMaxSize / 2; ++k) {
    const double a = kTwoPi * k / kFftMaxSize;
    work.twiddle[static_cast<std::size_t>(k)] = cplx(std::cos(a), -std::sin(a));
  }
  // The six Butterworth poles lie at angles 105, 135, ..., 255 degrees on
  // the unit circle; j w - p stays in the right half-plane, so the sum of
  // the six arguments is the continuous phase of B(j w).
  work.gain[0] = 1.0;
  work.phase[0] = 0.0;
  for (int k = 1; k < 1024; ++k) {
    const double w = k / 864.0;
    double ph = 0.0;
    for (int i = 0; i < 6; ++i) {
      const double t = kPi * (2 * i + 7) / 12.0;
      ph += std::atan2(w - std::sin(t), -std::cos(t));
    }
    work.gain[static_cast<std::size_t>(k)] = digits14(std::sqrt(1.0 + std::pow(w, 12)));
    work.phase[static_cast<std::size_t>(k)] = digits14(ph);
  }
  work.tables = true;
}

inline void ensure_tables() {
  if (!work.tables) make_tables();
}

// log2 of the ring size 2(N + 1) when it is 16 .. 2048, else 0.
int size_bits(std::int32_t n) {
  for (int b = 4; b <= 11; ++b)
    if (2 * (n + 1) == (1 << b)) return b;
  return 0;
}

[[noreturn]] void bad_harmonic_count(const char* routine) {
  meters::data_error(routine, "Number of harmonics must be 7, 15, 31, 63, 127, 255, 511 or 1023");
}

// X[m] = sum of x[n] e^(-j 2 pi n m / H), H = 2^bits, into work.x: radix 2,
// decimation in time after a bit-reversed copy.
void transform(const double* x, int bits) {
  const int h = 1 << bits;
  cplx* X = work.x.data();
  for (int n = 0; n < h; ++n) {
    int r = 0;
    for (int b = 0; b < bits; ++b) r |= ((n >> b) & 1) << (bits - 1 - b);
    X[r] = cplx(x[n], 0.0);
  }
  for (int len = 2; len <= h; len <<= 1) {
    const int half = len / 2;
    const int stride = kFftMaxSize / len;
    for (int i = 0; i < h; i += len) {
      for (int j = 0; j < half; ++j) {
        const cplx t = work.twiddle[static_cast<std::size_t>(j * stride)] * X[i + j + half];
        X[i + j + half] = X[i + j] - t;
        X[i + j] += t;
      }
    }
  }
}

// Magnitudes (peak), phases (radians) and DC value of the transform in
// work.x of size H for harmonics 1..n.
void spectrum(std::int32_t n, int h, double* mag, double* ph, double& dc) {
  const cplx* X = work.x.data();
  for (int k = 1; k <= n; ++k) {
    const cplx& lo = X[k];
    const cplx& hi = X[h - k];
    mag[k - 1] = std::abs(lo + std::conj(hi)) / h;
    ph[k - 1] = std::abs(hi) < 1e-20 ? 0.0 : std::atan2(-hi.imag(), hi.real());
  }
  const double a0 = std::abs(X[0]);
  dc = a0 < 1e-20 ? 0.0 : std::abs(X[0] + std::conj(X[h / 2])) * X[0].real() / (a0 * h);
}

// A phase in radians in the output form FORM.
inline double phase_form(std::int32_t form, double p) {
  switch (form) {
    case 1:
      return p * kRadToDeg;
    case 2: {
      const double r = p + kHalfPi;
      return r > kPi ? r - kTwoPi : r;
    }
    case 3: {
      const double r = kRadToDeg * p + 90.0;
      return r > 180.0 ? r - 360.0 : r;
    }
    default:
      return p;
  }
}

// Ad and Bd of the trapezoidal rule on x' = wc (A x + e6 u), A the
// companion matrix of the normalised coefficients C (last row -c0 .. -c5),
// into slots 1..42 of S (s[k] is slot k). P66 and Q66 are the last
// diagonal entries of P = I - hA and Q = I + hA.
void build_filter(double* s, const double* c, double h, double p66, double q66) {
  auto at = [](std::array<double, 36>& m, int i, int j) -> double& {
    return m[static_cast<std::size_t>((j - 1) * 6 + (i - 1))];
  };
  work.p.fill(0.0);
  work.q.fill(0.0);
  for (int i = 1; i <= 6; ++i) {
    at(work.p, i, i) = 1.0;
    at(work.q, i, i) = 1.0;
  }
  for (int i = 1; i <= 5; ++i) {
    at(work.p, i, i + 1) = -h;
    at(work.q, i, i + 1) = h;
  }
  for (int j = 1; j <= 5; ++j) {
    at(work.p, 6, j) = h * c[j - 1];
    at(work.q, 6, j) = -h * c[j - 1];
  }
  at(work.p, 6, 6) = p66;
  at(work.q, 6, 6) = q66;
  const std::int32_t six = 6, nw = 36;
  MATINV(work.p.data(), work.pinv.data(), six, nw, work.w.data(), work.ip.data(), work.jp.data());
  MATMULT(work.pinv.data(), work.q.data(), six, six, six, s + kAd, 1.0);
  for (int i = 0; i < 6; ++i) s[kBd + i] = work.pinv[static_cast<std::size_t>(30 + i)];
}

// x <- Ad x + Bd g; returns the new x1.
double filter_step(double* s, double g) {
  const double* ad = s + kAd;
  double* x = s + kState;
  double y[6];
  for (int i = 0; i < 6; ++i) {
    double v = s[kBd + i] * g;
    for (int j = 0; j < 6; ++j) v += ad[j * 6 + i] * x[j];
    y[i] = v;
  }
  for (int i = 0; i < 6; ++i) x[i] = y[i];
  return x[0];
}

}  // namespace

double AAF_GAIN(std::int32_t k) {
  ensure_tables();
  return work.gain[static_cast<std::size_t>(k)];
}

double AAF_PHASE(std::int32_t k) {
  ensure_tables();
  return work.phase[static_cast<std::size_t>(k)];
}

void FFT_SPECTRUM(const double* X, const std::int32_t& N, double* MAG, double* PH, double& DC) {
  const int bits = size_bits(N);
  if (bits == 0) bad_harmonic_count("FFT_SPECTRUM");
  ensure_tables();
  transform(X, bits);
  spectrum(N, 1 << bits, MAG, PH, DC);
}

void FFT_AAF_CORR(const std::int32_t& N, double* MAG, double* PH) {
  ensure_tables();
  if (N < 1) return;
  const std::int32_t step = 1024 / (N + 1);
  for (std::int32_t k = 1; k <= N; ++k) {
    const auto i = static_cast<std::size_t>(k * step);
    MAG[k - 1] *= work.gain[i];
    double p = PH[k - 1] + work.phase[i];
    if (p > kPi) p -= kTwoPi;
    PH[k - 1] = p;
  }
}

void ON_LINE_FFT(const std::int32_t& KIND, const std::int32_t& FORM, const std::int32_t& N,
                 const std::int32_t& FILTER, const std::int32_t& /*UNUSED*/, const double& F0, const double& U,
                 std::int32_t& SLOT, double* MAG, double* PH, double& DC) {
  const std::int32_t n = N;
  const int bits = size_bits(n);
  if (bits == 0) bad_harmonic_count("ON_LINE_FFT ");
  const int h = 1 << bits;
  double* s = stor_take<StorFamily::STOR>(online_fft_slots(n)) - 1;  // s[k] is slot k
  double* fc_word = stor_take<StorFamily::STORF>(1);
  ensure_tables();
  double* out_mag = s + kRing + h;
  double* out_ph = out_mag + n;
  double& out_dc = out_ph[n];

  double v = U;
  if (FILTER == 1) {
    const double fc = kCutoff * (n + 1) * F0;
    const double previous = fc_word[0];
    fc_word[0] = fc;
    const double wc = kTwoPi * fc;
    const double hh = DELT * wc / 2.0;
    if (std::abs(fc - previous) > 0.5 || ISINITSTEP)
      build_filter(s, kButterworth, hh, 1.0 + kHalfA5 * DELT * wc, 1.0 - kHalfA5 * DELT * wc);
    v = filter_step(s, hh * (s[kPrevU] + U));
    s[kPrevU] = U;
  }
  if (ISINITSTEP) {
    s[kNextSample] = 1.0 / (h * F0);
    s[kLastSlot] = 1.0;
  }
  if (time_before(s[kNextSample])) {
    for (std::int32_t k = 0; k < n; ++k) {
      MAG[k] = out_mag[k];
      PH[k] = out_ph[k];
    }
    DC = out_dc;
    SLOT = 0;
    s[kPrevIn] = v;
    return;
  }
  const std::int32_t slot = nint(s[kLastSlot]) % h + 1;
  const double tn = s[kNextSample];
  const double prev = s[kPrevIn];
  s[kRing - 1 + slot] = prev + ((tn - TIME + DELT) / DELT) * (v - prev);
  const double ts = 1.0 / (h * F0);
  // At most one sample a step: an interval short of the step, by more than
  // the rounding of the typed values, would fall behind the steps.
  if (steps_short_of(ts / DELT, 1.0)) {
    POSTMSG(MSGID1, MSGID2, 2, 3, "Sampling rate is too high for calculation time step.");
    POSTMSG(MSGID1, MSGID2, 2, 0, " Reduce time step in Project Settings or Reduce ");
    POSTMSG(MSGID1, MSGID2, 2, -1, "Number of Harmonics in On-Line Frequency Scanner.");
    ABORTRUN("ON_LINE_FFT ", 0);
  }
  transform(s + kRing, bits);
  spectrum(n, h, MAG, PH, DC);
  if (FILTER == 1) FFT_AAF_CORR(n, MAG, PH);
  for (std::int32_t k = 0; k < n; ++k) {
    PH[k] = phase_form(FORM, PH[k]);
    if (KIND == 0) MAG[k] *= kInvSqrt2;
    out_mag[k] = MAG[k];
    out_ph[k] = PH[k];
  }
  out_dc = DC;
  s[kNextSample] = tn + ts;
  s[kLastSlot] = slot;
  SLOT = slot;
  s[kPrevIn] = v;
}

double LPF6_POLES(const double& U, const double& FC, const double& A0, const double& A1, const double& A2,
                  const double& A3, const double& A4, const double& A5, const double& A6,
                  const Logical& REBUILD) {
  if (A6 == 0.0) meters::data_error("LPF6_POLES", "LPF6_POLES: the leading coefficient must not be zero");
  double* s = stor_take<StorFamily::STOR>(kLpf6Slots) - 1;
  const double wc = kTwoPi * FC;
  const double d = 1.0 / A6;
  const double h = DELT * wc / 2.0;
  if (ISINITSTEP || (REBUILD.raw() & 1) != 0) {
    const double c[6] = {A0 * d, A1 * d, A2 * d, A3 * d, A4 * d, A5 * d};
    build_filter(s, c, h, 1.0 + c[5] * h, 1.0 - c[5] * h);
  }
  const double y = filter_step(s, (h * d) * (s[kPrevU] + U));
  s[kPrevU] = U;
  return y;
}

void SEQ_COMPS(const std::int32_t& N, const std::int32_t& FORM, double* MA, double* MB, double* MC, double* PA,
               double* PB, double* PC) {
  const cplx alpha(-0.5, 0.8660254037844385);
  const cplx alpha2(-0.5, -0.8660254037844385);
  for (std::int32_t i = 0; i < N; ++i) {
    const cplx va = MA[i] * cplx(std::cos(PA[i]), std::sin(PA[i]));
    const cplx vb = MB[i] * cplx(std::cos(PB[i]), std::sin(PB[i]));
    const cplx vc = MC[i] * cplx(std::cos(PC[i]), std::sin(PC[i]));
    const cplx s1 = va + alpha * vb + alpha2 * vc;
    const cplx s2 = va + alpha2 * vb + alpha * vc;
    const cplx s0 = va + vb + vc;
    auto angle = [](const cplx& z) { return std::abs(z) < 1e-20 ? 0.0 : std::atan2(z.imag(), z.real()); };
    MA[i] = std::abs(s1) * 0.333333333333333;
    MB[i] = std::abs(s2) * 0.333333333333333;
    MC[i] = std::abs(s0) * 0.333333333333333;
    PA[i] = phase_form(FORM, angle(s1));
    PB[i] = phase_form(FORM, angle(s2));
    PC[i] = phase_form(FORM, angle(s0));
  }
}

void FREQ_FROM_PH(const std::int32_t& FLAG, const std::int32_t& FORM, const double& PHASE, const double& FINIT,
                  double& F) {
  double* s = stor_take<StorFamily::STOR>(kFreqFromPhSlots) - 1;
  if (ISINITSTEP) s[1] = FINIT;
  if (FLAG == 1) {
    const double f = s[1];
    if (time_reached(2.0 / f)) {
      const bool degrees = (FORM & ~2) != 0;
      const double g = degrees ? 180.0 : kPi;
      double d = PHASE - s[2];
      if (d > g) {
        d -= 2.0 * g;
      } else if (d < -g) {
        d += 2.0 * g;
      }
      s[1] = f * (1.0 + (degrees ? 0.002777777777778 : 0.159154943091895) * d);
    }
    s[2] = PHASE;
  }
  F = s[1];
}

}  // namespace kalvo
