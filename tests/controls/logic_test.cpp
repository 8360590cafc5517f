// Logic and timer blocks step by step against sequences worked by hand,
// with DELT = 1 ms; step 0 is the first step of a run from the data files.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "block_test_util.hpp"
#include "controls/logic.hpp"

namespace kalvo {
namespace {

using test::kDelt;
using test::StartStep;

class LogicBlocks : public test::BlockTest {};

TEST_F(LogicBlocks, EdgeMonostable) {
  struct Case {
    double duration;
    std::vector<std::int32_t> in;
    std::vector<std::int32_t> out;
  };
  const std::vector<Case> cases = {
      // Edge at step 1 (TIME 1 ms): on until TIME reaches 3.5 ms.
      {2.5 * kDelt, {0, 1, 1, 1, 1, 1, 0, 1, 1}, {0, 1, 1, 1, 0, 0, 0, 1, 1}},
      // On from the first step: no edge, never on.
      {2.5 * kDelt, {1, 1, 1, 1}, {0, 0, 0, 0}},
      // Duration 0: nothing.
      {0.0, {0, 1, 0, 1}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    STOR.fill(0.0);
    for (std::size_t k = 0; k < c.in.size(); ++k) {
      StartStep(static_cast<int>(k));
      EXPECT_EQ(EDGE_MONOSTABLE(c.in[k], c.duration), c.out[k]) << k;
      EXPECT_EQ(NEXC, 3);
    }
  }
}

TEST_F(LogicBlocks, FlipflopSetReset) {
  struct Row {
    std::int32_t s, r, set, clear, clock, q;
  };
  const std::vector<Row> rows = {
      {1, 0, 0, 0, 0, 0},
      {1, 0, 0, 0, 1, 1},    // clock edge with S: set
      {0, 1, 0, 0, 1, 1},    // no edge: held
      {0, 1, 0, 0, 0, 1},
      {0, 1, 0, 0, 1, 0},    // edge with R: reset
      {1, 1, 0, 0, 0, 0},
      {1, 1, 0, 0, 1, 0},    // S = R = 1: no toggle
      {0, 0, 1, 0, 0, 1},    // asynchronous set
      {0, 0, 0, 1, 0, 0},    // asynchronous clear
      {1, 0, 1, 1, 1, 0},    // set and clear both on: held whatever the clock does
      {1, 0, 1, 1, 0, 0},
      {1, 0, 1, 1, 1, 0},
      {1, 0, 0, 0, 0, 0},
      {1, 0, 0, 0, 1, 1},
      {0, 1, -1, -1, 0, 1},  // both negative: their product holds too
      {0, 1, -1, -1, 1, 1},
  };
  for (std::size_t k = 0; k < rows.size(); ++k) {
    StartStep(static_cast<int>(k));
    const Row& w = rows[k];
    std::int32_t q = 9, qb = 9;
    FLIPFLOP_SR(w.s, w.r, w.set, w.clear, w.clock, q, qb);
    EXPECT_EQ(q, w.q) << k;
    EXPECT_EQ(qb, 1 - w.q) << k;
    EXPECT_EQ(NEXC, 2);
  }
}

TEST_F(LogicBlocks, OnDelay) {
  struct Case {
    double delay;
    std::vector<std::int32_t> enable;
    std::vector<std::int32_t> out;
  };
  const std::vector<Case> cases = {
      {0.0, {1, 1, 0, 1}, {1, 1, 0, 1}},  // delay 0: on with the first step enabled
      {2.5 * kDelt, {1, 1, 1, 1, 0, 1, 1, 1, 1}, {0, 0, 1, 1, 0, 0, 0, 1, 1}},
      {2.5 * kDelt, {0, 1, 1, 0, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    STOR.fill(0.0);
    for (std::size_t k = 0; k < c.enable.size(); ++k) {
      StartStep(static_cast<int>(k));
      EXPECT_EQ(ON_DELAY(c.enable[k], c.delay), c.out[k]) << k;
      EXPECT_EQ(NEXC, 1);
    }
  }
}

// The trapezoidal lag on a unit step from rest: y1 = (1 - r)/2 and
// 1 - y_n = r (1 - y_n-1) with r = (T - DELT/2)/(T + DELT/2), so
// y_n = 1 - r^(n-1) (1 + r)/2; a limit holds the output where it is met.
TEST_F(LogicBlocks, LagLimited) {
  struct Case {
    double x, lo, hi;
  };
  const double T = 4 * kDelt;
  const double r = (T - 0.5 * kDelt) / (T + 0.5 * kDelt);
  for (const Case c : {Case{1.0, -10.0, 10.0}, Case{1.0, -10.0, 0.6}, Case{-1.0, -0.3, 10.0}}) {
    STOR.fill(0.0);
    double y_free = 0.0;
    bool limited = false;
    for (int n = 1; n <= 40; ++n) {
      StartStep(n - 1);
      const double y = LAG_LIMITED(c.x, T, c.lo, c.hi);
      y_free = c.x * (1.0 - std::pow(r, n - 1) * (1.0 + r) / 2.0);
      limited = limited || y_free > c.hi || y_free < c.lo;
      const double want = limited ? (c.x > 0 ? c.hi : c.lo) : y_free;
      EXPECT_NEAR(y, want, 1e-12) << n;
      EXPECT_EQ(NEXC, 2);
    }
  }
}

TEST_F(LogicBlocks, OnOffDelay) {
  struct Row {
    std::int32_t on, off, out;
  };
  // TON 2.2 steps: on two steps after it is seen; TOFF 0: off one step after.
  const std::vector<Row> rows = {
      {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {1, 0, 0},  // on ignored while switching off
      {1, 0, 0}, {0, 1, 0}, {0, 0, 1},                                   // off ignored while switching on
  };
  for (std::size_t k = 0; k < rows.size(); ++k) {
    StartStep(static_cast<int>(k));
    std::int32_t out = 9;
    ONOFF_DELAY(rows[k].on, rows[k].off, 2.2 * kDelt, 0.0, 0, out);
    EXPECT_EQ(out, rows[k].out) << k;
    EXPECT_EQ(NSTORF, 2);
    EXPECT_EQ(NSTORI, 2);
  }
}

TEST_F(LogicBlocks, OnOffDelayFirstState) {
  struct Case {
    std::int32_t initial;
    std::int32_t stored;
    std::int32_t out;  // 9: not written
  };
  for (const Case c : {Case{1, 0, 1}, Case{0, 2, 0}, Case{5, 2, 1}, Case{5, 0, 0}, Case{5, 7, 9}}) {
    STORI(1) = c.stored;
    StartStep(0);
    std::int32_t out = 9;
    ONOFF_DELAY(0, 0, kDelt, kDelt, c.initial, out);
    EXPECT_EQ(out, c.out) << c.initial << " " << c.stored;
  }
}

TEST_F(LogicBlocks, UpDownTimer) {
  struct Case {
    std::int32_t up, down;
    double tup, tdown;
    std::int32_t initial;
    int first_change;  // first call (from 1) at which the result changes
    std::int32_t before, after;
  };
  const std::vector<Case> cases = {
      // From -8 at 16/10.5 per step: 8 is passed on the 11th call.
      {1, 0, 10.5 * kDelt, 1.0, 0, 11, 0, 1},
      // Twice the rate: the 6th call (-8 + 6 x 32/10.5 = 10.3).
      {2, 0, 10.5 * kDelt, 1.0, 0, 6, 0, 1},
      // From 11 down by 1 per step: 8 after three calls, below after four.
      {0, 1, 1.0, 16.0 * kDelt, 1, 4, 1, 0},
      // A time of 0 takes the whole range in one step instead of dividing by 0.
      {1, 0, 0.0, 1.0, 0, 1, 0, 1},
      {0, 1, 1.0, 0.0, 1, 1, 1, 0},
  };
  for (const Case& c : cases) {
    STOR.fill(0.0);
    for (int n = 1; n <= 20; ++n) {
      StartStep(n - 1);
      EXPECT_EQ(UPDOWN_TIMER(c.up, c.down, c.tup, c.tdown, c.initial), n < c.first_change ? c.before : c.after)
          << n;
      EXPECT_EQ(NEXC, 3);
    }
    // The level stays within -8 .. 11.
    EXPECT_GE(STOR(3), -8.0);
    EXPECT_LE(STOR(3), 11.0);
  }
}

// Two sines 20 steps a period, sampled half a step off their zeros: the
// exclusive-or of their signs is +1 when a changed sign first, -1 when b did.
TEST_F(LogicBlocks, XorSign) {
  constexpr double kPi = 3.141592653589793;
  struct Case {
    double shift;  // b = sin(th + shift)
    double sign;   // sign of the pulses once the first one has begun
  };
  for (const Case c : {Case{-kPi / 2, 1.0}, Case{kPi / 2, -1.0}, Case{0.0, 0.0}}) {
    SCOPED_TRACE(c.shift);
    STOR.fill(0.0);
    bool begun = false;
    bool last_x = false;
    for (int k = 0; k < 60; ++k) {
      StartStep(k);
      const double th = 2 * kPi * (k + 0.5) / 20.0;
      const double a = std::sin(th), b = std::sin(th + c.shift);
      double y = 9.0;
      XOR_SIGN(a, b, y);
      const bool x = (a > 0) != (b > 0);
      if (k > 0 && x && !last_x) begun = true;
      last_x = x;
      EXPECT_EQ(y, x && begun ? c.sign : 0.0) << k;
      EXPECT_EQ(NEXC, 3);
    }
  }
}

}  // namespace
}  // namespace kalvo
