// Power, RMS, one-cycle, phase and frequency meters on known signals,
// checked against closed forms and values worked by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "controls/meters_cycle.hpp"
#include "controls/meters_freq.hpp"
#include "controls/meters_phase.hpp"
#include "controls/meters_power.hpp"
#include "controls/meters_rms.hpp"
#include "tests/controls/meter_test_util.hpp"

namespace kalvo {
namespace {

using test::MeterTest;
using test::StartStep;

constexpr double kPi = 3.141592653589793;
constexpr double kTwoThirdsPi = 2.0 * kPi / 3.0;

// ---------------------------------------------------------------------------
// Power meters

// Branches 1..3 join nodes 1..3 to nodes 4..6. A balanced set Vm cos(th - 120 k)
// at nodes 1..3 (half of it at 4..6) and currents Im cos(th - 120 k - phi):
// P = 1.5 Vm Im cos(phi) and Q = 1.5 Vm Im sin(phi) at the from-nodes,
// whatever th.
class PowerMeters : public MeterTest {
 protected:
  static constexpr double kVm = 100.0, kIm = 5.0, kPhi = 0.4;
  void SetBalanced(double th) {
    for (int k = 0; k < 3; ++k) {
      IEF(k + 1, 1) = k + 1;
      IET(k + 1, 1) = k + 4;
      VNODE(k + 1, 1) = kVm * std::cos(th - k * kTwoThirdsPi);
      VNODE(k + 4, 1) = 0.5 * VNODE(k + 1, 1);
      CBR(k + 1, 1) = kIm * std::cos(th - k * kTwoThirdsPi - kPhi);
    }
  }
};

TEST_F(PowerMeters, ThreeBranchMetersAtEitherEnd) {
  const double p = 1.5 * kVm * kIm * std::cos(kPhi), q = 1.5 * kVm * kIm * std::sin(kPhi);
  struct Row {
    std::int32_t bra, side;
    double p, q;
  };
  // Side 1 or a negative first branch measures at the to-nodes (half the
  // voltage); a negative first branch also changes the sign.
  for (const Row& r : {Row{1, 0, p, q}, Row{1, 1, 0.5 * p, 0.5 * q}, Row{-1, 0, -0.5 * p, -0.5 * q},
                       Row{-1, 1, -p, -q}}) {
    for (int step = 0; step < 3; ++step) {
      StartStep(step);
      SetBalanced(0.3 + step);
      const double got_q = Q3PH3(1, r.bra, 2, 3, 0.0, r.side);
      EXPECT_NEAR(STOR(3), r.q, 1e-9);  // the unfiltered value
      const double got_p = P3PH3(1, r.bra, 2, 3, 0.0, r.side);
      EXPECT_NEAR(got_q, r.q, 1e-9) << r.bra << " " << r.side;
      EXPECT_NEAR(got_p, r.p, 1e-9) << r.bra << " " << r.side;
      EXPECT_EQ(NEXC, 2 * kP3ph3Slots);
    }
  }
}

TEST_F(PowerMeters, GroundedMeasuringNodeCountsAsZero) {
  StartStep(0);
  SetBalanced(0.3);
  IEF(3, 1) = 0;
  const double va = VNODE(1, 1), vb = VNODE(2, 1);
  const double ia = CBR(1, 1), ib = CBR(2, 1), ic = CBR(3, 1);
  EXPECT_NEAR(P3PH3(1, 1, 2, 3, 0.0, 0), va * ia + vb * ib, 1e-9);
  EXPECT_NEAR(Q3PH3(1, 1, 2, 3, 0.0, 0), (ia * vb - ib * va + ic * (va - vb)) / std::sqrt(3.0), 1e-9);
}

TEST_F(PowerMeters, SmoothingFollowsTheRealPole) {
  // A step of power from 0 to p through a pole of 10 DELT (trapezoidal):
  // y1 = p a / (1 + a) with a = DELT / (2 T).
  StartStep(0);
  SetBalanced(0.0);
  for (int k = 1; k <= 3; ++k) CBR(k, 1) = 0.0;
  EXPECT_EQ(P3PH3(1, 1, 2, 3, 10 * DELT, 0), 0.0);
  StartStep(1);
  SetBalanced(0.0);
  const double a = 0.05;
  EXPECT_NEAR(P3PH3(1, 1, 2, 3, 10 * DELT, 0), 1.5 * kVm * kIm * std::cos(kPhi) * a / (1 + a), 1e-9);
}

// The node-pair meters take the current from the second node towards the
// first (CDC): branch k runs from node k to node k + 3, so Ia = -CBR(1).
// With a ground node among ma, mb, mc they take the branches to ground
// (4..6 here, carrying twice the series currents), even when the other two
// are given. Q3PH2 keeps its short constant 0.57735.
TEST_F(PowerMeters, NodePairMeters) {
  StartStep(0);
  SetBalanced(0.3);
  for (int k = 0; k < 3; ++k) {
    IEF(k + 4, 1) = k + 1;
    IET(k + 4, 1) = 0;
    CBR(k + 4, 1) = 2.0 * CBR(k + 1, 1);
  }
  const double p = 1.5 * kVm * kIm * std::cos(kPhi);
  const double qsum = std::sqrt(3.0) * 1.5 * kVm * kIm * std::sin(kPhi);
  EXPECT_NEAR(P3PH2(1, 1, 2, 3, 4, 5, 6, 0.0), -p, 1e-9);
  EXPECT_NEAR(P3PH2(1, 1, 2, 3, 4, 0, 6, 0.0), -2.0 * p, 1e-9);
  const double q = Q3PH2(1, 1, 2, 3, 4, 5, 6, 0.0);
  EXPECT_NEAR(q, -qsum * 0.57735, 1e-9);
  EXPECT_GT(std::abs(q + qsum / std::sqrt(3.0)), 1e-5);  // not the exact 1/sqrt(3)
  EXPECT_EQ(NEXC, 3 * kP3ph2Slots);
}

// 100 sin(w t) and 10 sin(w t - 30 deg) at 50 Hz: the mean of P over a
// cycle is 500 cos 30 deg; the RMS values approach 70.71 and 7.071, and the
// angle from the sign detector approaches 30 deg, so Q approaches
// 500 sin 30 deg.
TEST_F(MeterTest, SinglePhasePowerOfASine) {
  const double w = 2.0 * kPi * 50.0, phi = kPi / 6.0;
  IEF(1, 1) = 1;
  IET(1, 1) = 0;
  double p_sum = 0.0, q_sum = 0.0, v_sum = 0.0;
  const int steps = 10000, cycle = 400;
  for (int n = 0; n < steps; ++n) {
    StartStep(n);
    VNODE(1, 1) = 100.0 * std::sin(w * TIME);
    CBR(1, 1) = 10.0 * std::sin(w * TIME - phi);
    PQVI1PH(1, 1, 1, 0.05);
    ASSERT_EQ(NEXC, kPqvi1phSlots);
    ASSERT_EQ(NSTORF, 1 + kPqvi1phWords);
    if (n >= steps - cycle) {
      p_sum += STORF(1);
      q_sum += STORF(2);
      v_sum += STOR(1);
    }
  }
  EXPECT_NEAR(p_sum / cycle, 500.0 * std::cos(phi), 0.05);
  EXPECT_NEAR(q_sum / cycle, 500.0 * std::sin(phi), 0.02 * 250.0);
  EXPECT_NEAR(v_sum / cycle, 100.0 / std::sqrt(2.0), 0.01 * 70.7);
}

TEST_F(MeterTest, SinglePhasePowerAtGroundStaysZero) {
  IEF(1, 1) = 1;
  for (int n = 0; n < 200; ++n) {
    StartStep(n);
    CBR(1, 1) = 10.0 * std::sin(314.0 * TIME);
    PQVI1PH(1, 0, -1, 0.01);
    EXPECT_EQ(STORF(1), 0.0);
    EXPECT_EQ(STORF(2), 0.0);
    EXPECT_EQ(STOR(1), 0.0);
  }
  EXPECT_GT(STOR(4), 1.0);  // the current's RMS value does rise
}

// A balanced set with the current lagging by phi: the angle is phi and the
// RMS values are Vm/sqrt(2) and Im/sqrt(2); all-zero voltages give 0.
TEST(PowerFactor, AngleOfBalancedSets) {
  for (double phi : {0.0, 0.5, -1.2, 2.5}) {
    for (double th : {0.0, 1.0, 4.0}) {
      double v[3], i[3];
      for (int k = 0; k < 3; ++k) {
        v[k] = 10.0 * std::cos(th - k * kTwoThirdsPi);
        i[k] = 2.0 * std::cos(th - k * kTwoThirdsPi - phi);
      }
      double vrms = 0, irms = 0;
      EXPECT_NEAR(PFANG3(v[0], v[1], v[2], i[0], i[1], i[2], vrms, irms), phi, 1e-12);
      EXPECT_NEAR(vrms, 10.0 / std::sqrt(2.0), 1e-12);
      EXPECT_NEAR(irms, 2.0 / std::sqrt(2.0), 1e-12);
    }
  }
  double vrms = 1, irms = 1;
  EXPECT_EQ(PFANG3(0, 0, 0, 1, 2, 3, vrms, irms), 0.0);
  EXPECT_EQ(vrms, 0.0);
}

// ---------------------------------------------------------------------------
// RMS meters

// 10 sin(2 pi 50 t), T = 0.02, Tin = 0: nothing during the first 1/12 of a
// period, then the fundamental's RMS value 7.071.
TEST_F(MeterTest, FundamentalRmsOfASine) {
  for (int n = 0; n <= 6000; ++n) {
    StartStep(n);
    const double x = 10.0 * std::sin(2.0 * kPi * 50.0 * TIME);
    const double out = RMSFUND_X(x, 0.02, 50.0, 0.0);
    ASSERT_EQ(NEXC, kRmsFundSlots);
    if (TIME < 1.0 / 600.0) {
      EXPECT_EQ(out, 0.0) << n;
    }
    if (TIME >= 0.2) {
      ASSERT_NEAR(out, 7.071, 0.01) << n;
    }
  }
}

// The voltage, current and branch forms measure the same signal as the
// value form: the voltage of node 2 alone when node 1 is ground, the current
// from node 2 to node 1 through branch 1, the branch current itself.
TEST_F(MeterTest, FundamentalRmsSourcesAgree) {
  IEF(1, 1) = 2;
  IET(1, 1) = 1;
  for (int n = 0; n <= 2000; ++n) {
    StartStep(n);
    const double x = 3.0 * std::sin(2.0 * kPi * 60.0 * TIME + 0.2) + 0.5 * std::sin(2.0 * kPi * 180.0 * TIME);
    VNODE(2, 1) = x;
    CBR(1, 1) = x;
    const double ref = RMSFUND_X(x, 0.01, 60.0, 2e-4);
    EXPECT_EQ(RMSFUND_V(1, 0, 2, 0.01, 60.0, 2e-4), ref);
    EXPECT_EQ(RMSFUND_I(1, 1, 2, 0.01, 60.0, 2e-4), ref);
    EXPECT_EQ(CRMS11(1, 1, 0.01, 60.0, 2e-4), ref);
    ASSERT_EQ(NEXC, 3 * kRmsFundSlots + kCrms11Slots);
    EXPECT_EQ(STOR(41), x);  // CRMS11 keeps its input twice
    EXPECT_EQ(STOR(31), x);
  }
  EXPECT_NEAR(STOR(9), 3.0 / std::sqrt(2.0), 0.03);
}

// Noise that flips the sign of the smoothed input twice within 5/12 of a
// period after a crossing is accepted gives no second crossing.
TEST_F(MeterTest, FundamentalRmsIgnoresCrossingsInTheDeadTime) {
  // 50 Hz: crossings are taken from 5/12 of 20 ms after the last one (the
  // run's start counting as one). The sign flips at step 200 (10 ms) and
  // flickers back and forth on the next three steps.
  for (int n = 0; n <= 210; ++n) {
    StartStep(n);
    const double x = n < 200 ? 1.0 : (n == 201 || n == 203 ? 1.0 : -1.0);
    RMSFUND_X(x, 0.0, 50.0, 0.0);
  }
  EXPECT_EQ(STOR(2), 200 * DELT);  // t0: the crossing of step 200 only
  EXPECT_EQ(STOR(3), -1.0);
}

// A balanced set of peak Vp: 0.7407 times the mean spread 3 sqrt(3) Vp / pi.
TEST_F(MeterTest, LineToLineRmsFromTheSpread) {
  const double vp = 100.0, w = 2.0 * kPi * 50.0;
  double out = 0.0;
  for (int n = 0; n <= 40000; ++n) {
    StartStep(n);
    for (int k = 0; k < 3; ++k) VNODE(k + 1, 1) = vp * std::sin(w * TIME - k * kTwoThirdsPi);
    out = VLLRMS3(1, 1, 2, 3, 0.2);
    ASSERT_EQ(NEXC, kVllrms3Slots);
  }
  EXPECT_NEAR(out, 0.7407 * 3.0 * std::sqrt(3.0) * vp / kPi, 0.1);
  EXPECT_NEAR(out, std::sqrt(1.5) * vp, 0.5);
}

// With T at or below DELT: r = (r + sqrt(r^2 + 8 x^2)) / 4 each step, from
// 0 towards |x|.
TEST_F(MeterTest, LaggedRms) {
  double r = 0.0;
  for (int n = 0; n < 60; ++n) {
    StartStep(n);
    const double got = RMSLAG(-3.0, 0.0);
    r = (r + std::sqrt(r * r + 72.0)) / 4.0;
    ASSERT_NEAR(got, r, 1e-14) << n;
    ASSERT_EQ(NEXC, kRmsLagSlots);
  }
  EXPECT_NEAR(r, 3.0, 1e-12);
  StartStep(1);
  EXPECT_NEAR(RMS3(1.0, 2.0, -2.0), std::sqrt(9.0 * 0.333333333333333), 1e-15);
}

TEST_F(MeterTest, PeakHold) {
  struct Run {
    double delt, init;
    std::vector<double> x, out;
  };
  // A rise then a fall takes the first falling value and holds it for
  // 3 DELT; a first input above 0.9 init holds the initial value until
  // 0.005 s whatever the input does.
  for (const Run& r : {Run{0.25, 0.0, {0, -1, 2, -3, 2, 1, 0, -5, 4, 4}, {0, 0, 0, 0, 2, 2, 2, 2, 4, 4}},
                       Run{0.001, 10.0, {10, 20, 5, 5, 5, 5, 5, 8, 6}, {10, 10, 10, 10, 10, 10, 10, 10, 6}}}) {
    DELT = r.delt;
    for (std::size_t n = 0; n < r.x.size(); ++n) {
      StartStep(static_cast<int>(n));
      EXPECT_EQ(PEAKHOLD(r.x[n], r.init), r.out[n]) << n;
      EXPECT_EQ(NEXC, kPeakHoldSlots);
    }
  }
}

// 35 slots whatever the selector; from 1.75 on the input filters' 15 slots
// are left as they were.
TEST_F(MeterTest, MagnitudeMeterSlots) {
  for (double selector : {1.0, 2.0}) {
    for (int k = 1; k <= 35; ++k) STOR(k) = -7.0;
    for (int n = 0; n < 3; ++n) {
      StartStep(n);
      for (int k = 0; k < 3; ++k) VNODE(k + 1, 1) = 100.0 * std::cos(0.1 * n - k * kTwoThirdsPi);
      double out = 0.0;
      const double y = VMAGPU3(1, 2, 3, 1, selector, 100.0, 376.99, out);
      EXPECT_EQ(y, out);
      EXPECT_EQ(NEXC, kVmagpu3Slots);
    }
    int untouched = 0;
    for (int k = 1; k <= 15; ++k) untouched += STOR(k) == -7.0 ? 1 : 0;
    EXPECT_EQ(untouched, selector < 1.75 ? 0 : 15) << selector;
  }
}

// Gain at w rad/s of the band-stop FILTER2 (mode 5, gain 1, damping zeta,
// natural frequency w0) as its difference equations make it, at DELT. With
// P = z - 1.333333 + 0.3333333/z and Q = z - 1.333333 + 0.333333/z (the
// band-pass and low-pass recursions), c = 0.6666667 DELT w0 and the
// effective damping ze = zeta + DELT w0: BP = c HP / P, LP = c BP / Q,
// HP = x - 2 ze BP - LP, output LP + HP, so H = (PQ + c^2) / (PQ + 2 ze c Q + c^2).
double BandStopGain(double zeta, double w0, double w) {
  const std::complex<double> z = std::polar(1.0, w * DELT);
  const std::complex<double> p = z - 1.333333 + 0.3333333 / z, q = z - 1.333333 + 0.333333 / z;
  const double c = 0.6666667 * DELT * w0, ze = zeta + DELT * w0;
  return std::abs((p * q + c * c) / (p * q + 2.0 * ze * c * q + c * c));
}

// A balanced set of phase peak Vp: the largest of the three |phase| and the
// three |line-to-line| / sqrt(3) is Vp cos(phi) with phi within 15 degrees of
// the nearest of twelve peaks a cycle, whose mean is Vp (12 / pi) sin(pi / 12)
// = 0.98862 Vp. On base VBASE (line-to-line RMS) it is divided by
// 0.57735 VBASE; at rated voltage, Vp = VBASE sqrt(2 / 3), that is 1.39811.
// The output filters pass the mean with their gains at zero frequency, 1, 1,
// 1 and 0.7153 (band-stops: LP + HP = G x; low-pass: G x), so the settled
// mean is 0.7153 x 1.39811 = 1.00007 per unit: the meter reads rated voltage
// as 1. The input band-stops at 628.318 rad/s first scale each phase (and so
// the set) by their gain at the fundamental, 0.98013 at 60 Hz and 50 us.
TEST_F(MeterTest, MagnitudeMeterReadsRatedVoltageAsOne) {
  constexpr double kVbase = 230.0, kW = 376.99;
  const double envelope = 12.0 / kPi * std::sin(kPi / 12.0);
  const double rated = 0.7153 * envelope * std::sqrt(2.0 / 3.0) / 0.57735;
  const double input_gain = BandStopGain(0.1, 628.318, kW);
  struct Row {
    double selector, level, want;
  };
  for (const Row& r : {Row{2.0, 1.0, rated}, Row{2.0, 0.5, 0.5 * rated}, Row{1.0, 1.0, input_gain * rated},
                       Row{1.0, 0.5, 0.5 * input_gain * rated}}) {
    Allocate();
    const double vp = r.level * kVbase * std::sqrt(2.0 / 3.0);
    // 0.6 s to settle (the slowest filter, at w with damping 0.12, decays
    // with 22 ms), then the mean over 0.1 s, six cycles.
    const int settle = 12000, span = 2000;
    double sum = 0.0;
    for (int n = 0; n < settle + span; ++n) {
      StartStep(n);
      for (int k = 0; k < 3; ++k) VNODE(k + 1, 1) = vp * std::cos(kW * TIME + 0.3 - k * kTwoThirdsPi);
      double out = 0.0;
      const double y = VMAGPU3(1, 2, 3, 1, r.selector, kVbase, kW, out);
      if (n >= settle) sum += y;
    }
    EXPECT_NEAR(sum / span, r.want, 2e-4) << r.selector << " " << r.level;
  }
  EXPECT_NEAR(rated, 1.00007, 1e-5);
  EXPECT_NEAR(input_gain, 0.98013, 1e-5);
}

// ---------------------------------------------------------------------------
// Sampling clock and one-cycle meters

TEST_F(MeterTest, SamplingSetUp) {
  struct Row {
    double delt, f;
    std::int32_t n;
    double interval;
    std::int32_t ns;
  };
  // N DELT f = 0.096: 32 samples 1/1920 s apart; 1.2: one every step,
  // 1/(60 DELT) = 333.3 of them per cycle.
  for (const Row& r : {Row{50e-6, 60.0, 32, 1.0 / 1920.0, 32}, Row{50e-6, 60.0, 400, 50e-6, 333},
                       Row{1e-3, 50.0, 20, 1e-3, 20}}) {
    Allocate();
    DELT = r.delt;
    StartStep(0);
    double frac = -1, out = 0;
    std::int32_t ns = 0, k = -1;
    SAMPCLK(r.n, r.f, frac, ns, k);
    EXPECT_EQ(ns, r.ns);
    EXPECT_EQ(k, 1);  // the first step samples
    EXPECT_EQ(frac, 0.0);
    EXPECT_NEAR(STORF(1), r.interval, 1e-18);
    CYCRMS(r.n, r.f, 1.0, 1.0, 0.0, out);
    EXPECT_EQ(STORI(4), r.ns);
    EXPECT_NEAR(STORF(3), r.interval, 1e-18);
    EXPECT_EQ(NSTORF, 1 + kSampClkWords + r.ns + kCycRmsFixedWords);
    EXPECT_EQ(NSTORI, 5);
  }
}

// The clock at 1920 samples per second and 20000 steps per second: sample
// j is due at j/1920 s, between steps or on one; frac tells how far back it
// lies, and a sample and hold of x = TIME holds exactly that instant. (The
// instants advance by 1/1920 from the previous one, so rounding may give a
// sample that falls on a step to the next step, with frac just below 1.)
TEST_F(MeterTest, SamplingClockAndSampleHold) {
  int samples = 0;
  for (int n = 0; n < 2000; ++n) {
    StartStep(n);
    double frac = -1, held = 0;
    std::int32_t ns = 0, k = -1;
    SAMPCLK(32, 60.0, frac, ns, k);
    SAMPHOLD(k, frac, TIME, held);
    EXPECT_EQ(ns, 32);
    if (k != 0) {
      const double instant = samples / 1920.0;
      ++samples;
      EXPECT_EQ(k, (samples - 1) % 32 + 1) << n;
      EXPECT_GE(TIME - instant, -1e-15) << n;
      EXPECT_LT(TIME - instant, DELT + 1e-15) << n;
      EXPECT_NEAR(TIME - frac * DELT, instant, 1e-15) << n;
      EXPECT_NEAR(held, instant, 1e-15) << n;
    } else {
      EXPECT_EQ(frac, 0.0) << n;
      EXPECT_LT(TIME, samples / 1920.0 + 1e-15) << n;
      EXPECT_NEAR(held, (samples - 1) / 1920.0, 1e-15) << n;
    }
  }
  EXPECT_EQ(samples, 192);
}

TEST_F(MeterTest, MovingAverage) {
  // N = 3 from 2: samples 5, 8, 11 into slots 1, 2, 3, then 14 over slot 1.
  struct Call {
    std::int32_t k;
    double x, out;
  };
  int n = 0;
  for (const Call& c : {Call{1, 5, 3}, Call{0, 99, 3}, Call{2, 8, 5}, Call{3, 11, 8}, Call{1, 14, 11}}) {
    StartStep(n++);
    double out = 0;
    EXPECT_EQ(MOVAVG(c.k, 3, c.x, 2.0, out), c.out);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(NSTORF, 5);
  }
}

// 20 samples per cycle of 50 Hz, one every 10 steps of 0.1 ms: once a whole
// cycle has been sampled, the RMS of A sin is A/sqrt(2), that of a balanced
// set A/sqrt(2) per phase and A sqrt(3/2) line to line.
TEST_F(MeterTest, OneCycleRmsOfSines) {
  DELT = 1e-4;
  const double a = 7.0, w = 2.0 * kPi * 50.0;
  for (int n = 0; n <= 600; ++n) {
    StartStep(n);
    double v[3];
    for (int k = 0; k < 3; ++k) {
      v[k] = a * std::sin(w * TIME + 0.3 - k * kTwoThirdsPi);
      VNODE(k + 1, 1) = v[k];
    }
    double one = 0, three = 0, line = 0;
    CYCRMS(20, 50.0, v[0], 2.0, 1.0, one);
    CYCRMS3(20, v[0], v[1], v[2], 50.0, 1.0, 0.0, three);
    CYCRMS3V(20, 1, 1, 2, 3, 50.0, 1.0, 0.0, line);
    ASSERT_EQ(NSTORF, 1 + 3 * (20 + kCycRmsFixedWords));
    if (n >= 200) {
      EXPECT_NEAR(one, 2.0 * a / std::sqrt(2.0), 1e-9) << n;
      EXPECT_NEAR(three, a / std::sqrt(2.0), 1e-9) << n;
      EXPECT_NEAR(line, a * std::sqrt(1.5), 1e-9) << n;
    }
  }
}

// ---------------------------------------------------------------------------
// Phase meters

// A single signal at 50 Hz against the internal reference: the angle
// settles at p (averaged over the last cycle to remove the ripple at twice
// the frequency); a zero input gives exactly 0.
TEST_F(MeterTest, PhaseOfOneSignal) {
  const double w = 2.0 * kPi * 50.0, p = 40.0;
  for (std::int32_t mode : {0, 1}) {
    double sum = 0.0;
    for (int n = 0; n < 40000; ++n) {
      StartStep(n);
      const double arg = w * TIME + p * kPi / 180.0;
      const double x = mode == 1 ? 10.0 * std::sin(arg) : 10.0 * std::cos(arg);
      double deg = 0.0, rad = 0.0, zero = 1.0;
      PHASE1(1, mode, x, 0.1, 50.0, deg);
      PHASE1(0, mode, x, 0.1, 50.0, rad);
      PHASE1(1, mode, 0.0, 0.1, 50.0, zero);
      ASSERT_EQ(zero, 0.0);
      ASSERT_NEAR(rad * 57.29577951308232, deg, 1e-9);
      if (n >= 40000 - 400) sum += deg;
    }
    EXPECT_NEAR(sum / 400.0, p, 0.05) << mode;
  }
}

TEST_F(MeterTest, PhaseOfABalancedSet) {
  const double w = 2.0 * kPi * 50.0;
  for (std::int32_t mode : {0, 1}) {
    for (double p : {40.0, -100.0}) {
      double deg = 0.0;
      for (int n = 0; n < 4000; ++n) {
        StartStep(n);
        double v[3];
        for (int k = 0; k < 3; ++k) {
          const double arg = w * TIME + p * kPi / 180.0 - k * kTwoThirdsPi;
          v[k] = mode == 1 ? std::sin(arg) : std::cos(arg);
        }
        double zero = 1.0;
        PHASE3(1, mode, v[0], v[1], v[2], 0.02, 50.0, deg);
        PHASE3(1, mode, 0.0, 0.0, 0.0, 0.02, 50.0, zero);
        ASSERT_EQ(zero, 0.0);
        ASSERT_LE(STORF(1), 2.0 * kPi);
      }
      EXPECT_NEAR(deg, p, 1e-3) << mode << " " << p;
    }
  }
}

// |x| repeats every half cycle, so the phase is found modulo pi: from the
// start the reference's minimum at t = 0 pairs with the signal's next one,
// and so on. A signal 30 degrees behind gives -30 degrees; one 30 degrees
// ahead has its next minimum 150 degrees later and gives -150 degrees.
// Both to within a step.
TEST_F(MeterTest, PhaseDifferenceFromMinima) {
  const double w = 2.0 * kPi * 50.0;
  for (double lead : {-kPi / 6.0, kPi / 6.0}) {
    double out = 0.0;
    for (int n = 0; n < 2000; ++n) {
      StartStep(n);
      out = PHASEDIFF(5.0 * std::sin(w * TIME + lead), 0.0, w, 5.0);
      ASSERT_EQ(NEXC, kPhaseDiffSlots);
    }
    EXPECT_NEAR(out, lead < 0 ? lead : lead - kPi, w * DELT) << lead;
  }
}

// ---------------------------------------------------------------------------
// Frequency and voltage monitor

struct Monitor {
  double wout = 0, vpu = 0, dev = 0;
};

// Runs both forms on a balanced set of line-to-line RMS voltage VLL at F Hz
// (rated 230 kV, 60 Hz, TS 0.05) for STEPS steps; VOLTS(t) may change it.
Monitor RunMonitor(int steps, const std::function<void(double, double*)>& volts, Monitor& old_form) {
  Monitor m;
  for (int n = 0; n < steps; ++n) {
    StartStep(n);
    double v[3];
    volts(TIME, v);
    if (ISINITSTEP) {
      EXPECT_NEAR(FWAV22_SET(230.0, 60.0, 0.05), 0.001 / 0.05, 1e-15);
      NRTCF = 1;
    }
    FWAV22_RUN(v, m.wout, m.dev, m.vpu);
    double fout = 0, vout = 0;
    FWAV22(v[0], v[1], v[2], 230.0, 376.99111843077515, 0.05, fout, old_form.wout, old_form.dev, vout);
    old_form.vpu = vout / 230.0;
    EXPECT_NEAR(fout, old_form.wout / (2.0 * kPi), 1e-9);
  }
  return m;
}

std::function<void(double, double*)> Balanced(double f, double vll) {
  return [f, vll](double t, double* v) {
    const double vp = vll * std::sqrt(2.0 / 3.0);
    for (int k = 0; k < 3; ++k) v[k] = vp * std::sin(2.0 * kPi * f * t - k * kTwoThirdsPi);
  };
}

TEST_F(MeterTest, MonitorOfABalancedSet) {
  Monitor old_form;
  const Monitor m = RunMonitor(4000, Balanced(60.0, 230.0), old_form);  // 0.2 s
  EXPECT_NEAR(m.wout, 376.991, 0.01);
  EXPECT_NEAR(m.vpu, 1.0, 0.01);
  // The older form times the state changes at step instants: six intervals
  // of 333 or 334 steps of 50 us, so it may read up to 2 pi/(333 DELT) less
  // 2 pi/(334 DELT) = 1.13 rad/s off.
  EXPECT_NEAR(old_form.wout, 376.991, 1.13);
  EXPECT_NEAR(old_form.vpu, 1.0, 0.01);
  EXPECT_EQ(NSTORF, 1 + kFwav22Words);
  EXPECT_EQ(NSTORI, 1 + kFwav22Ints);
  EXPECT_EQ(NEXC, kFwav22Slots);
}

// At 62 Hz both outputs move to 2 pi 62 once the smoothing runs (from 0.1 s).
TEST_F(MeterTest, MonitorFollowsAnotherFrequency) {
  Monitor old_form;
  const Monitor m = RunMonitor(8000, Balanced(62.0, 230.0), old_form);  // 0.4 s
  EXPECT_NEAR(m.wout, 2.0 * kPi * 62.0, 0.05);
  EXPECT_NEAR(old_form.wout, 2.0 * kPi * 62.0, 1.2);
  EXPECT_NEAR(m.dev, 0.05 * 2.0 * kPi * 2.0, 0.01);
}

// Below 1 % of the rated voltage the newer form freezes its frequency at
// the value it had, whatever the small voltages do.
TEST_F(MeterTest, MonitorFreezesOnCollapse) {
  double frozen = 0.0;
  auto volts = [&](double t, double* v) {
    if (t < 0.2) {
      Balanced(60.0, 230.0)(t, v);
    } else {
      Balanced(75.0, 0.5)(t, v);
    }
  };
  Monitor m;
  for (int n = 0; n < 8000; ++n) {
    StartStep(n);
    double v[3];
    volts(TIME, v);
    if (ISINITSTEP) FWAV22_SET(230.0, 60.0, 0.05);
    NRTCF = 1;
    FWAV22_RUN(v, m.wout, m.dev, m.vpu);
    if (n == 4000) frozen = m.wout;
    if (n > 4000) {
      ASSERT_EQ(m.wout, frozen) << n;
    }
  }
  EXPECT_NEAR(frozen, 376.991, 0.01);
  EXPECT_LT(m.vpu, 0.01);
}

// While the phases do not sum to nearly 0 each voltage check (every 1 ms
// from 0.1 s) prints message 263; both forms do.
TEST_F(MeterTest, MonitorWarnsAtEveryCheckWhileUnbalanced) {
  const auto c = test::CaptureBlock([&] {
    for (int n = 0; n <= 2090; ++n) {  // to 104.5 ms: checks at 100 .. 104 ms
      StartStep(n);
      double v[3] = {100.0 * std::sin(376.99 * TIME) + 23.0, 0.0, 0.0};
      v[1] = -v[0] * 0.5;
      v[2] = -v[0] * 0.5 + 23.0;
      if (ISINITSTEP) FWAV22_SET(230.0, 60.0, 0.05);
      NRTCF = 1;
      double w = 0, d = 0, p = 0;
      FWAV22_RUN(v, w, d, p);
    }
  });
  EXPECT_FALSE(c.stopped);
  int count = 0;
  for (const std::string& l : c.lines) count += l == " FWAV22 MEASURING 230.00KV BUS DETECTS0.100 PU UNBALANCE" ? 1 : 0;
  EXPECT_EQ(count, 5);
}

// ---------------------------------------------------------------------------
// Data the meters cannot use: an error naming the routine and the fatal
// stop, on the first step.
TEST_F(MeterTest, BadDataStopsTheRun) {
  struct Row {
    std::string routine, text;
    std::function<void()> call;
  };
  double d = 0;
  std::int32_t i = 0;
  const std::vector<Row> rows = {
      {"MOVAVG", "MOVAVG: the number of samples must be at least 1", [&] { MOVAVG(0, 0, 1.0, 0.0, d); }},
      {"SAMPCLK", "SAMPCLK: the samples per cycle must be at least 1", [&] { SAMPCLK(0, 60.0, d, i, i); }},
      {"SAMPCLK", "and the frequency above 0", [&] { SAMPCLK(32, 0.0, d, i, i); }},
      {"CYCRMS", "CYCRMS: the samples per cycle", [&] { CYCRMS(-1, 60.0, 1.0, 1.0, 0.0, d); }},
      {"CYCRMS3", "CYCRMS3: the samples per cycle", [&] { CYCRMS3(16, 1, 1, 1, -50.0, 1.0, 0.0, d); }},
      {"CYCRMS3V", "CYCRMS3V: the samples per cycle", [&] { CYCRMS3V(0, 1, 1, 2, 3, 50.0, 1.0, 0.0, d); }},
      {"PHASE1", "PHASE1: the frequency must be above 0", [&] { PHASE1(1, 0, 1.0, 0.1, 0.0, d); }},
      // A later step on a slice never set up (a snapshot without it).
      {"CYCRMS", "CYCRMS: the samples per cycle in its storage are below 1",
       [&] {
         ISINITSTEP = false;
         CYCRMS(32, 60.0, 1.0, 1.0, 0.0, d);
       }},
      {"CRMS11", "Negative Branch #", [&] { CRMS11(1, -2, 0.1, 50.0, 0.0); }},
      {"Q3PH3", "> max Br#", [&] { Q3PH3(1, 1, -7, 3, 0.0, 0); }},
      {"FWAV22", "Exteremely small values in Time constant, voltage or Frequency",
       [&] { FWAV22_SET(230.0, 60.0, 0.0009); }},
      {"OUTMSG", "IN ARGUMENT OF FWAV22 SUBROUTINE",
       [&] { FWAV22(1.0, -0.5, -0.5, 230.0, 0.0, 0.05, d, d, d, d); }},
  };
  for (const Row& r : rows) {
    Allocate();
    StartStep(0);
    const auto c = test::CaptureBlock(r.call);
    EXPECT_TRUE(c.stopped) << r.routine;
    EXPECT_TRUE(c.has(r.text)) << r.routine;
    EXPECT_TRUE(c.has(test::Banner(r.routine))) << r.routine;
  }
}

}  // namespace
}  // namespace kalvo
