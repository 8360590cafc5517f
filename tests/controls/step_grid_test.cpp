// Delays, timers and pulses whose instants lie on the step grid, run as the
// time-step loop runs them (TIME = step number times DELT) for 20000 steps
// at time steps that are not binary fractions. A period, delay or duration
// of a whole number of steps must be taken on its step every time: TIME and
// the block's own instants (sums, products and countdowns of DELT) differ
// in their last bits, and the block must not let that decide.
//
// The input is TIME itself, so that a sampler's output changes exactly when
// it samples and shows which step it sampled on. The test prints, for every
// block and time step, the number of irregular intervals or pulses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "block_test_util.hpp"
#include "controls/blocks.hpp"
#include "controls/delays.hpp"
#include "controls/events.hpp"
#include "controls/firing.hpp"
#include "controls/logic.hpp"
#include "controls/meters_cycle.hpp"

namespace kalvo {
namespace {

using test::StartStep;

constexpr int kSteps = 20000;
constexpr int kEvery = 16;  // steps between two triggers of the timers

// What a probe's output must show.
enum class Shows {
  Samples,   // changes every `steps` steps, to the input `lag` steps back
  Ramp,      // the input ramp delayed by `lag` steps, from step `from` on
  Pulses,    // a pulse of `steps` steps, `lag` steps after every trigger
  Firings,   // a firing every `steps` steps
  OnAfter,   // 1 from the `steps`-th step of every enable window on
  Clock,     // a sample number every `steps` steps
};

struct Probe {
  std::string block;
  int steps;
  Shows shows;
  int lag = 0;
  int from = 0;
  std::function<double()> call = {};  // once a step, in the order of the probes
  std::function<void()> check = {};   // in the begin pass (step 0), before the calls
  std::vector<double> out = {};
};

double Time(int n) { return n * DELT; }

// The step's trigger: on one step in every kEvery, from step 1.
bool Trigger(int n) { return n % kEvery == 1; }

// The probes of one run: every form of delay with sample periods of 1, 3, 4
// and 5 steps (two samples each, so that the sample period is half the
// delay), the monostables, the firing block's timer, the pulse timer and
// the on-delay with durations of 1, 3, 4 and 5 steps, and the sampling
// clock of the one-cycle meters.
std::vector<Probe> Probes(const int& n) {
  std::vector<Probe> p;
  for (const int k : {1, 3, 4, 5}) {
    const double ts = k * DELT;  // the sample period
    // The sampled forms hand out the older of their two samples from the
    // step after each sample on: the input of k + 1 steps back (DELAY_SHIFT
    // holds three samples: 2k + 1).
    p.push_back({"DELAY_SAMPLED", k, Shows::Samples, k + 1, 0, [ts] { return DELAY_SAMPLED(2 * ts, 2, TIME); }});
    p.push_back({"DELAY_SHIFT", k, Shows::Samples, 2 * k + 1, 0, [ts] { return DELAY_SHIFT(2 * ts, 2, TIME); }});
    p.push_back({"DELAY_RUN", k, Shows::Samples, k + 1, 0,
                 [] {
                   double y = 0.0;
                   DELAY_RUN(TIME, y);
                   return y;
                 },
                 [ts] { DELAY_CHK(0, 2, 2 * ts); }});
    p.push_back({"DELAY2_RUN", k, Shows::Samples, k + 1, 0,
                 [] {
                   double y = 0.0;
                   DELAY2_RUN(TIME, y);
                   return y;
                 },
                 [ts] { DELAY2_CHK(0, 2, 0, 2 * ts, 0.0); }});
    // The interpolating forms: TIME - 2 k DELT once their rings are full.
    p.push_back({"DELAY_INTERP", k, Shows::Ramp, 2 * k, 4 * k + 2,
                 [ts] { return DELAY_INTERP(2 * ts, 2, TIME); }});
    p.push_back({"DELAY_RUN interp", k, Shows::Ramp, 2 * k, 4 * k + 2,
                 [] {
                   double y = 0.0;
                   DELAY_RUN(TIME, y);
                   return y;
                 },
                 [ts] { DELAY_CHK(1, 2, 2 * ts); }});
    p.push_back({"DELAY2_RUN interp", k, Shows::Ramp, 2 * k, 4 * k + 2,
                 [] {
                   double y = 0.0;
                   DELAY2_RUN(TIME, y);
                   return y;
                 },
                 [ts] { DELAY2_CHK(1, 2, 0, 2 * ts, 0.0); }});
    // Timers of k steps started by the trigger.
    p.push_back({"MONOSTABLE", k, Shows::Pulses, 0, 0, [&n, ts] { return MONOSTABLE(Trigger(n) ? 1 : 0, ts); }});
    p.push_back({"EDGE_MONOSTABLE", k, Shows::Pulses, 0, 0,
                 [&n, ts] { return EDGE_MONOSTABLE(n % kEvery >= 1 && n % kEvery < kEvery / 2 ? 1 : 0, ts); }});
    p.push_back({"PULSE_TIMER", k, Shows::Pulses, k, 0,
                 [&n, ts] { return PULSE_TIMER(ts, ts, Trigger(n) ? 0.0 : 1.0, 0.5, 0.0, 1.0); }});
    // A steady request from step 1 on: a firing, then k steps blocked.
    p.push_back({"FIRE_BLOCK", k + 1, Shows::Firings, 0, 0,
                 [&n, ts] { return FIRE_BLOCK(n >= 1 ? 1 : 0, 0, 1, 0, ts); }});
    p.push_back({"ON_DELAY", k, Shows::OnAfter, 0, 0,
                 [&n, ts] { return ON_DELAY(n % kEvery >= 1 && n % kEvery < kEvery / 2 ? 1 : 0, ts); }});
    // Four samples a cycle of 4 k steps: a sample every k steps.
    p.push_back({"SAMPCLK", k, Shows::Clock, 0, 0, [ts] {
                   double frac = 0.0;
                   std::int32_t ns = 0, sample = 0;
                   SAMPCLK(4, 1.0 / (4.0 * ts), frac, ns, sample);
                   return static_cast<double>(sample);
                 }});
  }
  return p;
}

// The irregular intervals or pulses of a probe's output over the run, and
// the events counted.
struct Verdict {
  int events = 0;
  int irregular = 0;
  std::string first;  // the first irregularity
};

void Irregular(Verdict& v, int n, const std::string& what) {
  if (v.irregular++ == 0) v.first = "step " + std::to_string(n) + ": " + what;
}

Verdict Judge(const Probe& p) {
  Verdict v;
  const std::vector<double>& y = p.out;
  const int last = static_cast<int>(y.size()) - 1;
  switch (p.shows) {
    case Shows::Samples: {
      int previous = -1;
      for (int n = 1; n <= last; ++n) {
        if (y[n] == y[n - 1]) continue;
        ++v.events;
        if (previous >= 0 && n - previous != p.steps)
          Irregular(v, n, "a change " + std::to_string(n - previous) + " steps after the last");
        else if (y[n] != Time(n - p.lag))
          Irregular(v, n, "the input of step " + std::to_string(std::lround(y[n] / DELT)));
        previous = n;
      }
      break;
    }
    case Shows::Ramp:
      for (int n = p.from; n <= last; ++n) {
        ++v.events;
        if (std::abs(y[n] - Time(n - p.lag)) > 1e-6 * DELT)
          Irregular(v, n, "TIME less " + std::to_string((Time(n) - y[n]) / DELT) + " steps");
      }
      break;
    case Shows::Pulses:
      for (int n = 1; n <= last; ++n) {
        if (!Trigger(n) || n + p.lag + p.steps > last) continue;
        ++v.events;
        int on = 0;
        while (y[n + p.lag + on] > 0.5) ++on;
        const bool before = y[n + p.lag - 1] > 0.5;
        if (on != p.steps || before) Irregular(v, n, "a pulse of " + std::to_string(on) + " steps");
      }
      break;
    case Shows::Firings: {
      int previous = -1;
      for (int n = 0; n <= last; ++n) {
        if (y[n] < 0.5) continue;
        ++v.events;
        if (previous >= 0 && n - previous != p.steps)
          Irregular(v, n, "a firing " + std::to_string(n - previous) + " steps after the last");
        previous = n;
      }
      break;
    }
    case Shows::OnAfter:
      for (int n = 1; n + kEvery / 2 <= last; ++n) {
        if (!Trigger(n)) continue;
        ++v.events;
        int off = 0;
        while (y[n + off] < 0.5 && off < kEvery / 2) ++off;
        if (off != p.steps - 1) Irregular(v, n, "on at the " + std::to_string(off + 1) + "th step");
      }
      break;
    case Shows::Clock: {
      int previous = -1;
      for (int n = 0; n <= last; ++n) {
        if (y[n] == 0.0) continue;
        ++v.events;
        if (previous >= 0 && n - previous != p.steps)
          Irregular(v, n, "a sample " + std::to_string(n - previous) + " steps after the last");
        previous = n;
      }
      break;
    }
  }
  return v;
}

class StepGrid : public test::BlockTest {};

// Every block at time steps of 10, 20, 33, 50, 100 and 250 us: no sampler
// takes a sample a step late or early, and no timer's pulse is a step long
// or short, in 20000 steps.
TEST_F(StepGrid, InstantsOnTheGridAreTakenOnTheirSteps) {
  const std::vector<double> steps = {10e-6, 20e-6, 33e-6, 50e-6, 100e-6, 250e-6};
  std::vector<std::vector<Verdict>> verdicts;
  std::vector<Probe> names;
  for (const double delt : steps) {
    SCOPED_TRACE("DELT = " + std::to_string(delt));
    test::AllocateBlockStorage();
    DELT = delt;
    int n = 0;
    std::vector<Probe> probes = Probes(n);
    for (n = 0; n < kSteps; ++n) {
      StartStep(n);
      if (n == 0) {
        for (Probe& p : probes)
          if (p.check) p.check();
        test::ResetModelPointers();
      }
      for (Probe& p : probes) p.out.push_back(p.call());
    }
    std::vector<Verdict> row;
    for (const Probe& p : probes) {
      row.push_back(Judge(p));
      const Verdict& v = row.back();
      EXPECT_GT(v.events, kSteps / (kEvery + p.steps) - 2) << p.block << " of " << p.steps << " steps: too few events";
      EXPECT_EQ(v.irregular, 0) << p.block << " of " << p.steps << " steps, first at " << v.first;
    }
    verdicts.push_back(row);
    names = probes;
  }
  std::printf("\nIrregular intervals or pulses in %d steps (events counted in brackets)\n", kSteps);
  std::printf("%-18s %5s", "block", "steps");
  for (const double delt : steps) std::printf(" %13.0f us", delt * 1e6);
  std::printf("\n");
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::printf("%-18s %5d", names[i].block.c_str(), names[i].steps);
    for (const auto& row : verdicts) std::printf(" %7d (%6d)", row[i].irregular, row[i].events);
    std::printf("\n");
  }
  std::fflush(stdout);
}

}  // namespace
}  // namespace kalvo
