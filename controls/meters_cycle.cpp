#include "controls/meters_cycle.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "controls/meter_support.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/arg_checks.hpp"
#include "run/step_instants.hpp"

namespace kalvo {

namespace {

enum ClockWord { kInterval, kNextSample };  // STORF
enum CountWord { kCount, kPerCycle };       // STORI

// The sampling state of one call: the STORF and STORI words of the clock
// and, on a sampling step, the sample number and fraction.
struct Sample {
  double* f;
  std::int32_t* i;
  std::int32_t k = 0;
  double frac = 0.0;
};

// Interval and samples per cycle, on the first step of a run from the data
// files; N < 1 or F <= 0 would divide by zero or size the ring from an
// infinite count, so they stop the run.
void clock_setup(std::string_view routine, std::int32_t N, double F, double* f, std::int32_t* i) {
  if (N < 1 || !(F > 0.0)) {
    std::string text(routine);
    text += ": the samples per cycle must be at least 1 and the frequency above 0";
    meters::data_error(routine, text);
  }
  if (N * DELT * F < 1.0) {
    f[kInterval] = 1.0 / (N * F);
    i[kPerCycle] = N;
  } else {
    f[kInterval] = DELT;
    i[kPerCycle] = nearest_steps(1.0 / (F * DELT));
  }
}

void clock_step(Sample& s) {
  if (time_reached(s.f[kNextSample])) {
    s.frac = (TIME - s.f[kNextSample]) / DELT;
    s.f[kNextSample] += s.f[kInterval];
    std::int32_t k = s.i[kCount] + 1;
    if (k > s.i[kPerCycle]) k -= s.i[kPerCycle];
    s.i[kCount] = k;
    s.k = k;
  }
}

// STORF words of a one-cycle RMS meter after the clock: 2 the previous
// input, 3 the last sample, 4 the mean, 5.. the ring.
enum RmsWord { kPrevIn = 2, kLastSample, kMean, kRing };

// The one-cycle RMS of a value whose square (SQUARE false: the value is
// already a mean square) is sampled: the ring starts at INIT squared.
void cycle_rms(std::string_view routine, std::int32_t N, double F, double x, bool square, double scale,
               double init, double& out) {
  std::int32_t* i = stor_take<StorFamily::STORI>(2);
  if (ISINITSTEP) {
    double first[2] = {0.0, 0.0};
    clock_setup(routine, N, F, first, i);
    const std::int32_t ns = i[kPerCycle];
    double* f = stor_slice<StorFamily::STORF>(ns + kCycRmsFixedWords);
    f[kInterval] = first[kInterval];
    std::fill(f + kMean, f + kMean + ns + 1, init * init);
  }
  const std::int32_t ns = i[kPerCycle];
  // Set on the first step of a run from the data files or restored from a
  // snapshot; a count below 1 would size the ring from nothing.
  if (ns < 1) {
    std::string text(routine);
    text += ": the samples per cycle in its storage are below 1";
    meters::data_error(routine, text);
  }
  Sample s{stor_take<StorFamily::STORF>(ns + kCycRmsFixedWords), i};
  double* f = s.f;
  clock_step(s);
  double v;
  if (s.k != 0) {
    v = s.frac * (f[kPrevIn] - x) + x;
    f[kLastSample] = v;
  } else {
    v = f[kLastSample];
  }
  f[kPrevIn] = x;
  if (s.k != 0) {
    const double sq = square ? v * v : v;
    const double old = f[kMean + s.k];
    f[kMean + s.k] = sq;
    f[kMean] = (ns * f[kMean] - old + sq) / ns;
  }
  out = f[kMean] > 0.0 ? std::sqrt(f[kMean]) * scale : 0.0;
}

}  // namespace

void SAMPCLK(const std::int32_t& N, const double& F, double& FRAC, std::int32_t& NS, std::int32_t& K) {
  Sample s{stor_take<StorFamily::STORF>(kSampClkWords), stor_take<StorFamily::STORI>(2)};
  if (ISINITSTEP) clock_setup("SAMPCLK", N, F, s.f, s.i);
  clock_step(s);
  FRAC = s.frac;
  NS = s.i[kPerCycle];
  K = s.k;
}

void SAMPHOLD(const std::int32_t& K, const double& FRAC, const double& X, double& OUT) {
  enum Word { kPrev, kHeld };
  double* f = stor_take<StorFamily::STORF>(kSampHoldWords);
  if (K != 0) {
    f[kHeld] = (f[kPrev] - X) * FRAC + X;
  }
  OUT = f[kHeld];
  f[kPrev] = X;
}

double MOVAVG(const std::int32_t& K, const std::int32_t& N, const double& X, const double& INIT, double& OUT) {
  if (ISINITSTEP && N < 1) meters::data_error("MOVAVG", "MOVAVG: the number of samples must be at least 1");
  double* f = stor_take<StorFamily::STORF>(N + 1);
  if (ISINITSTEP) std::fill(f, f + N + 1, INIT);
  if (K < 0 || K > N) meters::data_error("MOVAVG", "MOVAVG: the sample number must lie between 0 and the number of samples");
  if (K != 0) {
    const double a = f[0];
    const double old = f[K];
    f[K] = X;
    f[0] = (N * a - old + X) / N;
  }
  OUT = f[0];
  return OUT;
}

void CYCRMS(const std::int32_t& N, const double& F, const double& X, const double& SCALE, const double& INIT,
            double& OUT) {
  cycle_rms("CYCRMS", N, F, X, true, SCALE, INIT, OUT);
}

void CYCRMS3V(const std::int32_t& N, const std::int32_t& SS, const std::int32_t& NA, const std::int32_t& NB,
              const std::int32_t& NC, const double& F, const double& SCALE, const double& INIT, double& OUT) {
  if ((NA | NB | NC) != 0) check_subsystem("CYCRMS3V", SS);
  const double a = meters::node_voltage(NA, SS), b = meters::node_voltage(NB, SS),
               c = meters::node_voltage(NC, SS);
  const double q = ((a - b) * (a - b) + (b - c) * (b - c) + (c - a) * (c - a)) * 0.333333333333333;
  cycle_rms("CYCRMS3V", N, F, q, false, SCALE, INIT, OUT);
}

void CYCRMS3(const std::int32_t& N, const double& A, const double& B, const double& C, const double& F,
             const double& SCALE, const double& INIT, double& OUT) {
  const double q = (A * A + B * B + C * C) * 0.333333333333333;
  cycle_rms("CYCRMS3", N, F, q, false, SCALE, INIT, OUT);
}

}  // namespace kalvo
