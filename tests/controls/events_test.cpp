// Zero-crossing detectors, pulse and latch blocks, the monostable and the
// sampler: event pairs checked against the linear interpolation worked by
// hand, with DELT = 1 ms.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "block_test_util.hpp"
#include "controls/events.hpp"

namespace kalvo {
namespace {

using test::kDelt;
using test::StartStep;

class EventBlocks : public test::BlockTest {};

// Each detector on two calls, p then x: direction and offset of the
// crossing, DELT x/(x - p) (DELT/2 when x - p vanishes).
TEST_F(EventBlocks, CrossingRuleOfTheDetectors) {
  struct Case {
    double p, x;
    int dir;
    double offset;
  };
  const std::vector<Case> cases = {
      {-1.0, 3.0, 1, 0.75 * kDelt},   // rising: 3/4 of the step after the crossing
      {-1.0, 0.0, 1, 0.0},            // rising to exactly 0: offset 0
      {0.0, 1.0, 0, 0.0},             // from exactly 0: no crossing
      {0.0, -1.0, 0, 0.0},
      {1.0, -1.0, -1, 0.5 * kDelt},   // falling: x/(x - p) = 1/2
      {4.0, -1.0, -1, 0.2 * kDelt},
      {1.0, 0.0, -1, 0.0},
      {-1.0, -0.5, 0, 0.0},
      {2.0, 1.0, 0, 0.0},
      {-1e-31, 5e-32, 1, 0.5 * kDelt},  // |x - p| <= 1e-30: half a step
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.p) + " -> " + std::to_string(c.x));
    for (int form = 0; form < 3; ++form) {
      STOR.fill(0.0);
      StartStep(0);
      double pair[2] = {9.0, 9.0};
      double off = 9.0;
      KALVO_ZCD(c.p, pair);
      StartStep(1);
      std::int32_t dir = 0;
      if (form == 0) {
        KALVO_ZCD(c.x, pair);
        dir = static_cast<std::int32_t>(pair[0]);
        off = pair[1];
      } else if (form == 1) {
        dir = ZCD_DIR(c.x);
        off = c.offset;
      } else {
        test::Captured out = test::CaptureBlock([&] { dir = IZCD1(c.x, off); });
        EXPECT_EQ(out.lines, (std::vector<std::string>{"Obsolete Function: IZCD1",
                                                       "  Use Subroutine KALVO_ZCD instead."}));
      }
      EXPECT_EQ(NEXC, 1);
      EXPECT_EQ(dir, c.dir) << form;
      EXPECT_NEAR(off, c.offset, 1e-18) << form;
      EXPECT_EQ(STOR(1), c.x);
    }
  }
}

TEST_F(EventBlocks, NoCrossingOnTheFirstStep) {
  STOR(1) = -1.0;  // a value left in the slot
  StartStep(0);
  double pair[2] = {9.0, 9.0};
  KALVO_ZCD(1.0, pair);
  EXPECT_EQ(pair[0], 0.0);
  EXPECT_EQ(pair[1], 0.0);
  EXPECT_EQ(STOR(1), 1.0);
}

// A pulse block fed step by step: the expected state and offset of each step.
struct PulseStep {
  double x;
  std::int32_t enable;
  double state;
  double offset;
};

void RunPulse(double width, const std::vector<PulseStep>& steps, double ref = 0.0) {
  for (std::size_t k = 0; k < steps.size(); ++k) {
    StartStep(static_cast<int>(k));
    double pair[2] = {9.0, 9.0};
    KALVO_SONON(steps[k].x, ref, width, steps[k].enable, pair);
    EXPECT_EQ(NEXC, 1);
    EXPECT_EQ(NSTORF, 3);
    EXPECT_EQ(pair[0], steps[k].state) << k;
    EXPECT_NEAR(pair[1], steps[k].offset, 1e-18) << k;
  }
}

TEST_F(EventBlocks, PulseOfGivenWidth) {
  // Width 2.5 steps: on at the crossing's step and the two after it.
  // -1 -> 1 crosses half-way: offset DELT/2.
  RunPulse(2.5 * kDelt, {{-1, 1, 0, 0},
                         {1, 1, 1, 0.5 * kDelt},
                         {2, 1, 1, 0},
                         {-1, 1, 1, 0},  // falling: no offset, the pulse goes on
                         {-1, 1, 0, 0},
                         {0, 1, 1, 1e-5 * kDelt},  // to exactly 0: the smallest offset
                         {-3, 1, 1, 0},
                         {1, 1, 1, 0.25 * kDelt},  // a new rising crossing restarts it
                         {1, 1, 1, 0},
                         {1, 1, 1, 0},
                         {1, 1, 0, 0}});
}

TEST_F(EventBlocks, PulseOfWidthZeroLastsOneStepAndEnableGates) {
  RunPulse(0.0, {{-1, 1, 0, 0}, {1, 1, 1, 0.5 * kDelt}, {1, 1, 0, 0}, {-1, 0, 0, 0}, {3, 0, 0, 0},
                 {-1, 1, 0, 0}, {3, 1, 1, 0.75 * kDelt}, {3, 1, 0, 0}});
  // Against a reference of 2: the crossing of x - 2.
  STORF.fill(0.0);
  RunPulse(0.0, {{1, 1, 0, 0}, {5, 1, 1, 0.75 * kDelt}, {5, 1, 0, 0}}, 2.0);
}

TEST_F(EventBlocks, ObsoletePulseAndLatchPrintOnEveryCall) {
  const std::vector<double> xs = {-1, 1, 1};
  const std::vector<double> want_state = {0, 1, 1};
  const std::vector<double> want_off = {0, 0.5 * kDelt, 0};
  for (std::size_t k = 0; k < xs.size(); ++k) {
    StartStep(static_cast<int>(k));
    double off = 9.0;
    double y = 9.0;
    test::Captured out = test::CaptureBlock([&] { y = SONON3(xs[k], 5 * kDelt, 1, off); });
    EXPECT_EQ(out.lines, (std::vector<std::string>{"Obsolete Function: SONON3",
                                                   "  Use Subroutine KALVO_SONON instead."}));
    EXPECT_EQ(y, want_state[k]);
    EXPECT_NEAR(off, want_off[k], 1e-18);
  }
  STOR.fill(0.0);
  STORF.fill(0.0);
  for (std::size_t k = 0; k < xs.size(); ++k) {
    StartStep(static_cast<int>(k));
    double off = 9.0;
    double y = 9.0;
    test::Captured out = test::CaptureBlock([&] { y = BINON3(xs[k], -1.0, 1, off); });
    EXPECT_EQ(out.lines, (std::vector<std::string>{"Obsolete Function: BINON3",
                                                   "  Use Subroutine KALVO_BINON instead."}));
    EXPECT_EQ(NEXC, 2);
    EXPECT_EQ(NSTORF, 2);
    EXPECT_EQ(y, want_state[k]);
    EXPECT_NEAR(off, want_off[k], 1e-18);
  }
}

TEST_F(EventBlocks, LatchSetAndReset) {
  struct Row {
    double xon, xoff;
    std::int32_t enable;
    double state, offset;
  };
  // References: on at 1, off at 0.
  const std::vector<Row> rows = {
      {0, -1, 1, 0, 0},
      {3, -1, 1, 1, 2.0 / 3.0 * kDelt},  // xon - 1 goes -1 -> 2: 2/3 of the step after it
      {3, -1, 1, 1, 0},
      {0, 3, 1, 0, 0.75 * kDelt},     // off: -1 -> 3
      {0, 3, 1, 0, 0},
      {0, -1, 1, 0, 0},
      {2, 1, 1, 0, 0.5 * kDelt},      // on and off in one step: off wins
      {0, -1, 1, 0, 0},
      {3, -0.5, 1, 1, 2.0 / 3.0 * kDelt},  // on alone
      {3, 0, 0, 0, 0},                // an off event while disabled: 0, no offset
      {0, 0, 1, 0, 0},
      {1, 0, 1, 1, 1e-5 * kDelt},     // on reaches its reference exactly: smallest offset
      {0, -2, 1, 1, 0},
      {0, 0, 1, 0, 1e-5 * kDelt},     // the off-signal rises to exactly 0: reset
  };
  for (std::size_t k = 0; k < rows.size(); ++k) {
    StartStep(static_cast<int>(k));
    double pair[2] = {9.0, 9.0};
    KALVO_BINON(rows[k].xon, 1.0, rows[k].xoff, 0.0, rows[k].enable, pair);
    EXPECT_EQ(pair[0], rows[k].state) << k;
    EXPECT_NEAR(pair[1], rows[k].offset, 1e-18) << k;
  }
}

TEST_F(EventBlocks, MonostableTimedFromTheTrigger) {
  struct Row {
    double duration;
    std::vector<std::int32_t> trigger;
    std::vector<std::int32_t> out;
  };
  const std::vector<Row> rows = {
      {0.0, {1, 1, 0, 1}, {0, 0, 0, 0}},  // duration 0: never on
      {2.5 * kDelt, {0, 1, 0, 0, 0, 0}, {0, 1, 1, 1, 0, 0}},
      {2.0 * kDelt, {1, 0, 2, 0, 0, 0}, {1, 1, 1, 1, 0, 0}},  // retriggered
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.duration);
    STOR.fill(0.0);
    for (std::size_t k = 0; k < r.trigger.size(); ++k) {
      StartStep(static_cast<int>(k) + 1);
      EXPECT_EQ(MONOSTABLE(r.trigger[k], r.duration), r.out[k]) << k;
      EXPECT_EQ(NEXC, 2);
    }
  }
}

// The sampler on a ramp x = c t: a sample taken at an instant s holds c s.
TEST_F(EventBlocks, SamplerOwnClock) {
  const double c = 3.0;
  struct Case {
    double f;
    double period;  // 0: never
  };
  for (const Case cs : {Case{0.0, 0.0}, Case{2000.0, kDelt}, Case{1.0 / (4 * kDelt), 4 * kDelt},
                        Case{1.0 / (2.5 * kDelt), 2.5 * kDelt}}) {
    SCOPED_TRACE(cs.f);
    STOR.fill(0.0);
    for (int k = 0; k <= 30; ++k) {
      StartStep(k);
      const double t = k * kDelt;
      const double y = SAMPLER(c * t, cs.f, 0, 0.0, 0);
      EXPECT_EQ(NEXC, 5);
      // The last sampling instant at or before t (the first at one period).
      double held = 0.0;
      if (cs.period > 0.0 && t >= cs.period - 1e-12) held = c * std::floor(t / cs.period + 1e-9) * cs.period;
      EXPECT_NEAR(y, held, 1e-12) << k;
    }
  }
}

TEST_F(EventBlocks, SamplerExternalTrigger) {
  const double c = 3.0;
  struct Row {
    std::int32_t trigger;
    double offset;
    double held_at;  // instant whose ramp value is held
  };
  const std::vector<Row> rows = {
      {0, 0.0, 0.0},
      {1, 0.25 * kDelt, 0.75 * kDelt},  // interpolated back by the offset
      {0, 0.25 * kDelt, 0.75 * kDelt},  // held
      {1, 0.0, 3 * kDelt},
      {1, kDelt, 4 * kDelt},  // an offset of a whole step or more: x itself
      {0, 0.0, 4 * kDelt},
  };
  for (std::size_t k = 0; k < rows.size(); ++k) {
    StartStep(static_cast<int>(k));
    EXPECT_NEAR(SAMPLER(c * k * kDelt, 50.0, rows[k].trigger, rows[k].offset, 1), c * rows[k].held_at, 1e-12)
        << k;
  }
}

}  // namespace
}  // namespace kalvo
