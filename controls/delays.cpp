#include "controls/delays.hpp"

#include <algorithm>
#include <cmath>

#include "base/nint.hpp"
#include "controls/accessors.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/step_instants.hpp"

namespace kalvo {

namespace {

// A sample count is held below the largest integer so that the slice
// lengths formed from it (c + 3 at most) stay integers; such a line does
// not fit any storage and stops with the storage report.
constexpr std::int32_t kMaxSamples = 2147483647 - 8;

// A write position read back from the slice, checked to lie in the ring
// FIRST .. LAST; anything else (storage from elsewhere) restarts the ring.
inline std::int64_t ring_position(double stored, std::int64_t FIRST, std::int64_t LAST) {
  const std::int64_t j = nint64(stored);
  return (j < FIRST || j > LAST) ? FIRST : j;
}

}  // namespace

std::int32_t delay_samples_nearest(double T, std::int32_t N) {
  if (N < 1) return 0;
  const std::int32_t n = nearest_steps(T / DELT);
  return std::clamp(std::min(N, n), 0, kMaxSamples);
}

std::int32_t delay_samples_whole(double T, std::int32_t N) {
  if (N < 1) return 0;
  // The samples are at least a step apart (they are taken once a step at
  // most): a T short of a whole number of steps has one sample fewer.
  const double r = steps_truncated(T / DELT);
  if (!(r >= 1.0)) return 0;  // below one step, negative or not a number
  if (r >= static_cast<double>(N)) return std::min(N, kMaxSamples);
  return static_cast<std::int32_t>(r);
}

double DELAY_SAMPLED(const double& T, const std::int32_t& N, const double& X) {
  // 1: next sampling time; 2: write position; 3 .. c+2: the samples.
  enum Slot { kNextTime, kWrite, kRing };
  const std::int32_t c = delay_samples_nearest(T, N);
  double* s = stor_slice<StorFamily::STOR>(c + 2);
  const std::int64_t base = static_cast<std::int64_t>(NEXC) + 1;  // STOR index of slot 1
  NEXC += c + 2;
  if (c < 1) return X;
  const double ts = T / c;
  const std::int64_t first = base + kRing;
  const std::int64_t last = first + c - 1;
  if (ISINITSTEP) {
    s[kNextTime] = ts;
    s[kWrite] = static_cast<double>(first);
    std::fill(s + kRing, s + kRing + c, X);
  }
  const std::int64_t j = ring_position(s[kWrite], first, last);
  const double y = s[j - base];
  if (time_reached(s[kNextTime])) {
    s[kNextTime] = instant_on_grid(s[kNextTime] + ts);
    s[j - base] = X;
    s[kWrite] = static_cast<double>(j + 1 > last ? first : j + 1);
  }
  return y;
}

double DELAY_INTERP(const double& T, const std::int32_t& N, const double& X) {
  // 1: time left to the next sample; 2: write position; 3 .. c+3: c + 1
  // samples.
  enum Slot { kLeft, kWrite, kRing };
  const std::int32_t c = delay_samples_nearest(T, N);
  double* s = stor_slice<StorFamily::STOR>(c + 3);
  const std::int64_t base = static_cast<std::int64_t>(NEXC) + 1;
  NEXC += c + 3;
  if (c < 1) return X;
  const double ts = T / c;
  const std::int64_t first = base + kRing;
  const std::int64_t last = first + c;
  if (ISINITSTEP) {
    s[kLeft] = ts;
    s[kWrite] = static_cast<double>(first);
    std::fill(s + kRing, s + kRing + c + 1, X);
  }
  const std::int64_t j = ring_position(s[kWrite], first, last);
  const std::int64_t k = j + 1 > last ? first : j + 1;
  double g = s[kLeft];
  const double y = (s[j - base] * g + (ts - g) * s[k - base]) / ts;
  if (time_run_out(g)) {
    s[j - base] = X;
    s[kWrite] = static_cast<double>(k);
    g = g + ts;
  }
  s[kLeft] = g - DELT;
  return y;
}

double DELAY_SHIFT(const double& T, const std::int32_t& N, const double& X) {
  // 1: next sampling time; 2 .. N+2: N + 1 samples, newest first.
  enum Slot { kNextTime, kNewest };
  const std::int32_t c = (N < 1 || !(T >= 0.0)) ? 0 : std::min(N, kMaxSamples);
  double* s = stor_slice<StorFamily::STOR>(c + 2);
  NEXC += c + 2;
  if (c < 1) return X;
  const double ts = T / c;
  if (ISINITSTEP) {
    s[kNextTime] = ts;
    std::fill(s + kNewest, s + kNewest + c + 1, X);
  }
  const double y = s[kNewest + c];
  if (time_reached(s[kNextTime])) {
    s[kNextTime] = TIME + ts;
    std::copy_backward(s + kNewest, s + kNewest + c, s + kNewest + c + 1);
    s[kNewest] = X;
  }
  return y;
}

namespace {

// Words of the pairs' STORF slice: the timer, then the B samples.
constexpr std::int32_t kTimer = 0;

inline std::int32_t pair_buffer(std::int32_t c, bool interp) { return interp ? c + 1 : std::max(c, 1); }

// One step of a pair's ring at STORF index A (the timer) with B samples
// from A + 1: the output, and the sample taken when it is due. V is the
// timer as the run routine reads it (time left to the next sample with
// interpolation, absolute time of the next sample without); WRITE the
// write position. Returns whether a sample was taken.
bool pair_step(double* f, std::int64_t A, std::int32_t B, std::int32_t& WRITE, double& V, double TS, bool interp,
               double X, double& Y) {
  const std::int64_t first = A + 1;
  const std::int64_t last = A + B;
  const std::int64_t j = (WRITE < first || WRITE > last) ? first : WRITE;
  const std::int64_t k = j + 1 > last ? first : j + 1;
  double* fj = f + (j - A);
  bool taken = false;
  if (interp) {
    Y = steps_below(TS / DELT, 0.5) ? X : (*fj * V + (TS - V) * f[k - A]) / TS;
    if (time_run_out(V)) {
      *fj = X;
      WRITE = static_cast<std::int32_t>(k);
      V = V + TS - DELT;
      taken = true;
    } else {
      V = V - DELT;
    }
  } else {
    Y = steps_below(TS / DELT, 0.5) ? X : *fj;
    if (time_reached(V)) {
      *fj = X;
      WRITE = static_cast<std::int32_t>(k);
      V = instant_on_grid(V + TS);
      taken = true;
    }
  }
  return taken;
}

// Sample interval of c samples over T (0 when the line passes through).
inline double sample_interval(double T, std::int32_t c) { return c < 1 ? 0.0 : T / c; }

}  // namespace

void DELAY_CHK(const std::int32_t& INTERP, const std::int32_t& N, const double& T) {
  const bool interp = INT2LOG(INTERP);
  const std::int32_t c = interp ? delay_samples_whole(T, N) : delay_samples_nearest(T, N);
  *stor_take<StorFamily::RTCF>(1) = sample_interval(T, c);
  *stor_take<StorFamily::RTCI>(1) = c;
  *stor_take<StorFamily::RTCL>(1) = interp;
}

void DELAY_RUN(const double& X, double& Y) {
  const double ts = *stor_take<StorFamily::RTCF>(1);
  const std::int32_t c = std::clamp(*stor_take<StorFamily::RTCI>(1), 0, kMaxSamples);
  const bool interp = *stor_take<StorFamily::RTCL>(1);
  const std::int32_t B = pair_buffer(c, interp);
  double* f = stor_slice<StorFamily::STORF>(1 + B);
  std::int32_t* write = stor_slice<StorFamily::STORI>(1);
  const std::int64_t a = NSTORF;
  if (ISINITSTEP) {
    f[kTimer] = ts;
    *write = static_cast<std::int32_t>(a + 1);
  }
  double v = f[kTimer];
  pair_step(f, a, B, *write, v, ts, interp, X, Y);
  f[kTimer] = v;
  NSTORF += 1 + B;
  NSTORI += 1;
}

void DELAY2_CHK(const std::int32_t& INTERP, const std::int32_t& N, const std::int32_t& FILL, const double& T,
                const double& X0) {
  const bool interp = INT2LOG(INTERP);
  const std::int32_t c = interp ? delay_samples_whole(T, N) : delay_samples_nearest(T, N);
  double* rf = stor_take<StorFamily::RTCF>(2);
  rf[0] = sample_interval(T, c);
  rf[1] = X0;
  std::int32_t* ri = stor_take<StorFamily::RTCI>(2);
  ri[0] = c;
  ri[1] = FILL;
  *stor_take<StorFamily::RTCL>(1) = interp;
}

void DELAY2_RUN(const double& X, double& Y) {
  const double* rf = stor_take<StorFamily::RTCF>(2);
  const double ts = rf[0];
  const double x0 = rf[1];
  const std::int32_t* ri = stor_take<StorFamily::RTCI>(2);
  const std::int32_t c = std::clamp(ri[0], 0, kMaxSamples);
  const bool fill = ri[1] != 0;
  const bool interp = *stor_take<StorFamily::RTCL>(1);
  const std::int32_t B = pair_buffer(c, interp);
  // STORI: write position; samples taken + 1.
  enum IntWord { kWrite, kCount };
  double* f = stor_slice<StorFamily::STORF>(1 + B);
  std::int32_t* iw = stor_slice<StorFamily::STORI>(2);
  const std::int64_t a = NSTORF;
  if (ISINITSTEP) {
    f[kTimer] = ts;
    iw[kWrite] = static_cast<std::int32_t>(a + 1);
    iw[kCount] = 1;
    std::fill(f + 1, f + 1 + B, fill ? x0 : X);
  }
  // Without interpolation the sampling instants are whole multiples of Ts.
  double v = interp ? f[kTimer] : iw[kCount] * ts;
  if (pair_step(f, a, B, iw[kWrite], v, ts, interp, X, Y) && iw[kCount] < 2147483647) iw[kCount] += 1;
  f[kTimer] = v;
  NSTORF += 1 + B;
  NSTORI += 2;
}

}  // namespace kalvo
