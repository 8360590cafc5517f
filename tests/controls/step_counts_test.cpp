// Delays and timers whose times are typed in decimal (the literals below
// are the values a case's routine passes) at time steps that are not binary
// fractions: a delay of a whole number of steps holds that many samples and
// delays by that many steps, over runs long enough for a chain of sums to
// drift, and the up/down timer turns on after exactly its ramp time. Where
// whole steps are a limit (samples at least a step apart), a time really
// short of them is short: one sample fewer, or a scanner that stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "block_test_util.hpp"
#include "controls/delays.hpp"
#include "controls/freq_scanner.hpp"
#include "controls/logic.hpp"
#include "include/kvostor.hpp"

namespace kalvo {
namespace {

using test::StartStep;

// A decimal value as a case file gives it: k times 10^exp, from its text.
double Decimal(long long k, int exp) { return std::stod(std::to_string(k) + "e" + std::to_string(exp)); }

using StepCounts = test::BlockTest;
using test::BeginPass;

// DELAY_CHK with interpolation, T of exactly three steps at 25 us (75 us
// over 25 us divides to 2.9999999999999996): three samples, and a unit
// step at step 10 comes out at step 13, clean, with no blend of samples
// (the interpolation weights are a time left of an ulp or two).
TEST_F(StepCounts, InterpolatingDelayOfThreeStepsDelaysAUnitStepByThreeSteps) {
  for (const auto& [step_us, delay_us] : std::vector<std::pair<int, int>>{{25, 75}, {33, 99}, {43, 129}}) {
    SCOPED_TRACE(std::to_string(step_us) + " us");
    test::AllocateBlockStorage();
    DELT = Decimal(step_us, -6);
    const double T = Decimal(delay_us, -6);
    BeginPass([T] { DELAY_CHK(1, 10, T); });
    EXPECT_EQ(RTCI(1), 3);
    for (int n = 0; n <= 30; ++n) {
      StartStep(n);
      double y = -1.0;
      DELAY_RUN(n >= 10 ? 1.0 : 0.0, y);
      ASSERT_NEAR(y, n >= 13 ? 1.0 : 0.0, 1e-9) << "step " << n;
    }
  }
}

// DELAY2_CHK with interpolation keeps 50 samples for a delay of 50 steps
// (300 us over 6 us divides to 49.99999999999999, which the old allowance
// of 2e-15 did not reach) and 3 for 3 steps; one between keeps its whole
// steps.
TEST_F(StepCounts, InterpolatingDelay2KeepsItsWholeSamples) {
  struct Row {
    int step_us;
    long long delay;  // ns
    int samples;
  };
  for (const Row r : {Row{6, 300000, 50}, Row{25, 75000, 3}, Row{6, 298000, 49}}) {
    SCOPED_TRACE(std::to_string(r.step_us) + " us, " + std::to_string(r.delay) + " ns");
    test::AllocateBlockStorage();
    DELT = Decimal(r.step_us, -6);
    const double T = Decimal(r.delay, -9);
    BeginPass([T] { DELAY2_CHK(1, 100, 0, T, 0.0); });
    EXPECT_EQ(RTCI(1), r.samples);
  }
}

// DELAY_SAMPLED and DELAY_RUN without interpolation, five samples of one
// step at 50 us (T = 250 us), over 400 000 steps (20 s): the input of
// exactly five steps back at every step. Sampling instants formed as the
// last one plus 50 us drift off the grid by step 368 575, and a delay that
// lets them take its samples a step late from then on.
TEST_F(StepCounts, SampledDelaysKeepTheirStepsOverLongRuns) {
  test::AllocateBlockStorage();
  DELT = Decimal(50, -6);
  const double T = Decimal(250, -6);
  BeginPass([T] { DELAY_CHK(0, 10, T); });
  int wrong_sampled = 0, wrong_run = 0, first_wrong = -1;
  for (int n = 0; n < 400000; ++n) {
    StartStep(n);
    const double x = n;
    const double sampled = DELAY_SAMPLED(T, 10, x);
    double run = -1.0;
    DELAY_RUN(x, run);
    if (n < 6) continue;
    if (sampled != n - 5) ++wrong_sampled;
    if (run != n - 5) ++wrong_run;
    if ((sampled != n - 5 || run != n - 5) && first_wrong < 0) first_wrong = n;
  }
  EXPECT_EQ(wrong_sampled, 0) << "first at step " << first_wrong;
  EXPECT_EQ(wrong_run, 0) << "first at step " << first_wrong;
}

// A period between whole steps keeps its average rate: two samples over
// 7 steps at 50 us (3.5 steps each) are taken at the steps of the instants
// 3.5 i rounded up, for the whole run, and handed out two samples later.
TEST_F(StepCounts, SampledDelayBetweenStepsKeepsItsRate) {
  test::AllocateBlockStorage();
  DELT = Decimal(50, -6);
  const double T = Decimal(350, -6);
  double last = 0.0;
  int changes = 0;
  for (int n = 0; n < 70000; ++n) {
    StartStep(n);
    const double y = DELAY_SAMPLED(T, 2, n);
    if (y != last) {
      ++changes;
      // From the step after the second sample on: the input of the step of
      // the first sample, then of the second, and so on.
      ASSERT_EQ(y, static_cast<double>((7 * changes + 1) / 2)) << "step " << n;
    }
    last = y;
  }
  // Samples 1 to 19999 (the 20000th falls on step 70000): the output
  // changes the step after every sample from the second on.
  EXPECT_EQ(changes, 19998);
}

// UPDOWN_TIMER from -8 under a steady up = 1 gives its first 1 on the call
// Tup/DELT, the call at TIME 0 being the first, at every time step of 1 to
// 999 us with Tup of 20 steps, and at 50 us with Tup of 1 to 100 steps;
// also at a binary time step of 1/1024 s.
TEST_F(StepCounts, UpDownTimerTurnsOnAfterItsRampTime) {
  struct Case {
    double delt;
    double tup;
    int calls;
  };
  std::vector<Case> cases;
  for (int us = 1; us <= 999; ++us) cases.push_back({Decimal(us, -6), Decimal(20LL * us, -6), 20});
  for (int k = 1; k <= 100; ++k) cases.push_back({Decimal(50, -6), Decimal(50LL * k, -6), k});
  cases.push_back({1.0 / 1024.0, 20.0 / 1024.0, 20});
  // Between whole steps, as always: 20.5 steps turn on at call 21.
  cases.push_back({Decimal(50, -6), Decimal(1025, -6), 21});
  int late = 0;
  std::string first;
  for (const Case& c : cases) {
    test::AllocateBlockStorage();
    DELT = c.delt;
    int on_at = 0;
    for (int n = 0; n < c.calls + 5 && on_at == 0; ++n) {
      StartStep(n);
      if (UPDOWN_TIMER(1, 0, c.tup, c.tup, 0) == 1) on_at = n + 1;
    }
    if (on_at != c.calls && late++ == 0)
      first = "DELT " + std::to_string(c.delt) + ", Tup " + std::to_string(c.tup) + ": on at call " +
              std::to_string(on_at) + " of " + std::to_string(c.calls);
  }
  EXPECT_EQ(late, 0) << "first: " << first;
}

// From 11 under a steady down = 1 the timer stays on while the level is at
// least 8: with Tdown of 16 k steps it falls by 1/k a step and is still on
// at call 3 k (the level exactly 8), off from call 3 k + 1. Once on the
// threshold, a level held there (up = down = 0) stays on.
TEST_F(StepCounts, UpDownTimerFallsBelowTheThresholdAfterThreeSixteenthsOfTdown) {
  for (const int k : {1, 3, 7, 25}) {
    SCOPED_TRACE(k);
    test::AllocateBlockStorage();
    DELT = Decimal(43, -6);
    const double tdown = Decimal(16LL * 43 * k, -6);
    for (int n = 0; n < 3 * k + 3; ++n) {
      StartStep(n);
      const int down = n < 3 * k ? 1 : 0;  // held from call 3 k + 1 on
      ASSERT_EQ(UPDOWN_TIMER(0, down, tdown, tdown, 1), 1) << "call " << n + 1;
    }
    StartStep(3 * k + 3);
    EXPECT_EQ(UPDOWN_TIMER(0, 1, tdown, tdown, 1), 0);
  }
}

// A ramp time far below a step (only a non-zero one is asked for) takes
// the level to a limit in one call, and there it stays: the limiter's -8
// or 11 is not the threshold 8, however small the limit's distance from 8
// is against that call's change. From 11, a down ramp of 16 steps falls by
// 1 a call, through 10, 9 and 8 (on) to 7 (off) at the fourth down call.
TEST_F(StepCounts, UpDownTimerLevelAtALimitStaysThere) {
  struct Call {
    int up, down;
    int out;
  };
  struct Row {
    const char* what;
    int initial;
    bool fast_up;  // Tup of 1.0E-12 s, else Tdown
    std::vector<Call> calls;
  };
  const Call up{1, 0, 1}, down_on{0, 1, 1}, down_off{0, 1, 0};
  const std::vector<Row> rows = {
      {"from -8, down at every call", 0, false, {down_off, down_off, down_off, down_off, down_off}},
      {"from -8, one up call, then down", 0, true, {up, down_on, down_on, down_on, down_off, down_off}},
      {"from 11, up calls, then down", 1, true, {up, up, up, down_on, down_on, down_on, down_off, down_off}},
  };
  for (const int us : {50, 43}) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.what) + ", " + std::to_string(us) + " us");
      test::AllocateBlockStorage();
      DELT = Decimal(us, -6);
      // The slow ramp: 16 steps, 1 a call.
      const double slow = Decimal(16LL * us, -6);
      const double tup = r.fast_up ? 1.0E-12 : slow;
      const double tdown = r.fast_up ? slow : 1.0E-12;
      for (std::size_t n = 0; n < r.calls.size(); ++n) {
        StartStep(static_cast<int>(n));
        const Call& c = r.calls[n];
        EXPECT_EQ(UPDOWN_TIMER(c.up, c.down, tup, tdown, r.initial), c.out) << "call " << n + 1;
      }
    }
  }
}

// An interpolating delay keeps its samples at least a step apart (c is
// T/DELT truncated, the number of whole steps in T): a T short of three
// steps by 5e-7 or 9e-7 step takes two samples 1.4999998 steps apart, not
// three a little less than a step apart. Sampled once a step, three such
// samples fall behind by the shortfall at every step, and the time left
// to the next sample, which weighs the two oldest samples, sinks without
// end: past a whole step back after 3.3 million steps at 9e-7 step short.
TEST_F(StepCounts, InterpolatingDelayShortOfWholeStepsKeepsItsSamplesAStepApart) {
  for (const double shortfall : {5e-7, 9e-7}) {
    SCOPED_TRACE(shortfall);
    test::AllocateBlockStorage();
    DELT = Decimal(50, -6);
    const double T = (3.0 - shortfall) * DELT;
    BeginPass([T] { DELAY_CHK(1, 10, T); });
    EXPECT_EQ(RTCI(1), 2);
    EXPECT_GE(RTCF(1), DELT);
    RTCI(1) = 0;  // the second check writes its own
    RTCF(1) = 0.0;
    BeginPass([T] { DELAY2_CHK(1, 10, 0, T, 0.0); });
    EXPECT_EQ(RTCI(1), 2);
    EXPECT_GE(RTCF(1), DELT);
  }
  test::AllocateBlockStorage();
  DELT = Decimal(50, -6);
  const double T = (3.0 - 9e-7) * DELT;
  BeginPass([T] { DELAY_CHK(1, 10, T); });
  double lowest = 0.0;
  for (int n = 0; n < 3500000; ++n) {
    StartStep(n);
    double y = 0.0;
    DELAY_RUN(1.0, y);
    lowest = std::min(lowest, STORF(1));  // the time left to the next sample
  }
  EXPECT_GT(lowest, -DELT);
}

// The scanner samples at most once a step: a sampling interval 1/(H f0)
// short of the step by 5e-7 of it stops the run when the first sample is
// due, as one of 0.9 step does; an interval of exactly one step, f0 typed
// in decimal or formed as 1/(H DELT) at every time step of 1 to 999 us
// (the interval then divides to an ulp either side of 1), samples on.
TEST_F(StepCounts, ScannerIntervalShortOfAStepStops) {
  struct Row {
    double delt, f0;
    bool stops;
  };
  std::vector<Row> rows = {{Decimal(50, -6), 1250.0, false},
                           {Decimal(50, -6), 1250.000625, true},
                           {Decimal(50, -6), 1250.0 / 0.9, true}};
  for (int us = 1; us <= 999; ++us) rows.push_back({Decimal(us, -6), 1.0 / (16.0 * Decimal(us, -6)), false});
  int wrong = 0;
  std::string first;
  for (const Row& r : rows) {
    test::AllocateBlockStorage();
    DELT = r.delt;
    double mag[7] = {}, ph[7] = {}, dc = 0.0;
    std::int32_t slot = 0;
    const test::Captured c = test::CaptureBlock([&] {
      for (int n = 0; n <= 3; ++n) {
        StartStep(n);
        ON_LINE_FFT(1, 0, 7, 0, 0, r.f0, 1.0, slot, mag, ph, dc);
      }
    });
    const bool told = c.has("Sampling rate is too high for calculation time step.");
    if ((c.stopped != r.stops || told != r.stops) && wrong++ == 0)
      first = "DELT " + std::to_string(r.delt) + ", f0 " + std::to_string(r.f0) + ": " + c.all();
  }
  EXPECT_EQ(wrong, 0) << "first: " << first;
}

}  // namespace
}  // namespace kalvo
