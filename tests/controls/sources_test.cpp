// Signal sources and generators: the signal generator against the sums it
// stands for, the branch sources driving resistive networks solved step by
// step (node voltages against the closed form of the source), the phase
// accumulator and the one-step rotation of a three-phase set.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "../network/net_test_util.hpp"
#include "controls/sources.hpp"

namespace kalvo::nettest {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDt = 1e-3;

// Model storage only, for the blocks that touch no network: steps as the run
// loop makes them, TIME = k DELT from k = 1, the first one the first step
// of a run from the data files.
class SourceBlocks : public NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    Build();
  }
  // A fatal stop releases the storage: each case of the error table builds
  // the network again.
  static void Build() {
    reset_network_state();
    begin_case({.nodes = 3, .branches = 6, .stor = 64}, kDt);
    for (std::int32_t k = 1; k <= 3; ++k) add_branch(1, {.from = 0, .to = k, .r = 1.0, .source = true});
    for (std::int32_t k = 1; k <= 3; ++k) add_branch(1, {.from = k, .to = 0, .r = 9.0});
    end_case();
    REMOVE_CHATTER(1) = false;
  }
  static void Step(int k) {
    TIME = k * kDt;
    ISINITSTEP = k == 1;
    NEXC = 0;
    NSTORL = NSTORI = NSTORF = NSTORC = 1;
  }
};

// The three-level wave of the square-wave mode from the sine of its phase.
double Level(double s) { return s > 0.7071 ? 1.0 : (s < -0.7071 ? -1.0 : 0.0); }

TEST_F(SourceBlocks, SineSwitchedOnForItsPeriods) {
  struct Case {
    double t0;
    std::int32_t nr;
    std::int32_t nf;
    int first;  // step of phase 0
  };
  // 50 Hz: 20 steps per period; F = 50 and no ramp ends at 0.04 s.
  for (const Case c : {Case{0.0, 0, 2, 1}, Case{0.0105, 0, 2, 11}, Case{0.0105, 2, 1, 11}}) {
    SCOPED_TRACE(c.t0 + c.nr);
    const double stop = c.t0 + (c.nr + c.nf) / 50.0;
    for (int k = 1; k <= 100; ++k) {
      Step(k);
      const double y = SGEN11(1, 2.0, 50.0, 1, c.nr, c.nf, c.t0);
      EXPECT_EQ(NEXC, 11);
      const double t = k * kDt;
      if (std::abs(t - stop) < 1e-9) continue;  // the last instant itself
      double want = 0.0;
      if (t >= c.t0 && t < stop) {
        const double ramp = c.nr >= 1 ? std::min(1.0, (t - c.t0) * 50.0 / c.nr) : 1.0;
        want = ramp * 2.0 * std::sin(0.1 * kPi * (k - c.first));
      }
      EXPECT_NEAR(y, want, 1e-12) << k;
    }
  }
}

TEST_F(SourceBlocks, SquareWaveIsZeroAroundTheZeroCrossings) {
  // 18 degrees per step: the level is 0 at 0, 36, 144, 180 ... degrees
  // (|sin| below 0.7071) and +-A at 54 to 126 and 234 to 306 degrees.
  const std::vector<double> want = {0, 0, 0, 3, 3, 3, 3, 3, 0, 0, 0, 0, 0, -3, -3, -3, -3, -3, 0, 0, 0};
  for (int k = 1; k <= static_cast<int>(want.size()); ++k) {
    Step(k);
    EXPECT_NEAR(SGEN11(2, 3.0, 50.0, 1, 0, 5, 0.0), want[k - 1], 1e-12) << k;
  }
  for (int k = 1; k <= 60; ++k) {
    Step(k);
    EXPECT_EQ(SGEN11(2, 3.0, 50.0, 1, 0, 5, 0.0), 3.0 * Level(std::sin(0.1 * kPi * (k - 1)))) << k;
  }
}

TEST_F(SourceBlocks, HarmonicTrainIsTheScaledSumOfItsHarmonics) {
  struct Case {
    std::int32_t n;
    std::int32_t m;
    std::int32_t lowest;
  };
  // F = 40 Hz, DELT = 1 ms; M below 1 counts as 1.
  for (const Case c : {Case{4, 0, 1}, Case{5, 1, 1}, Case{5, 2, 2}, Case{6, 4, 4}}) {
    SCOPED_TRACE(c.n * 10 + c.m);
    const double scale = 1.0 / (0.7285 * (c.n - c.lowest + 1));
    for (int k = 1; k <= 200; ++k) {
      Step(k);
      const double y = SGEN11(c.n, 1.0, 40.0, c.m, 0, 20, 0.0);
      double sum = 0.0;
      for (int h = c.lowest; h <= c.n; ++h) sum += std::sin(h * 2.0 * kPi * 40.0 * (k - 1) * kDt);
      // Twenty periods of the lowest harmonic, then nothing.
      const double stop = 20.0 / (c.lowest * 40.0);
      if (std::abs(k * kDt - stop) < 1e-9) continue;
      EXPECT_NEAR(y, k * kDt < stop ? scale * sum : 0.0, 1e-4) << k;
    }
  }
}

TEST_F(SourceBlocks, GeneratorNoticesAndWrongArguments) {
  struct Case {
    std::int32_t n;
    double f;
    std::int32_t m;
    double t0;
    std::vector<std::string> texts;
    bool wrong;
  };
  const std::string wrong1 = " **** YOU HAVE A MISTAKE IN THE SGEN11 ARGUMENTS! ****";
  const std::string wrong2 = "SGEN11 IS THEREFORE INOPERATIVE FOR THIS CASE";
  const std::vector<Case> cases = {
      {1, 50.0, 1, 0.0, {"**** SIN WAVE SIGNAL OF FREQ =", "PERIODS OF"}, false},
      {2, 50.0, 1, 0.0, {"**** SQUARE WAVE SIGNAL OF FREQ =", "SECS START AT TIME ="}, false},
      {5, 50.0, 2, 0.0,
       {"HARMONIC FUNCTION GENERATOR BASED ON F =", "AND STARTING AT F =",
        "**** EACH HARMONIC HAS AN AMPLITUDE OF", "PERIODS OF"},
       false},
      {3, 50.0, 4, 0.0, {"HARMONIC FUNCTION GENERATOR BASED ON F =", wrong1, wrong2}, true},
      {1, 0.0, 1, 0.0, {wrong1, wrong2}, true},
      {1, 50.0, 1, -0.1, {wrong1, wrong2}, true},
      {0, 50.0, 1, 0.0, {wrong1, wrong2}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n * 10 + c.m);
    Step(1);
    double y = 1.0;
    const Stop s = capture_stop([&] { y = SGEN11(c.n, 1.0, c.f, c.m, 0, 10, c.t0); });
    EXPECT_FALSE(s.stopped);
    for (const std::string& t : c.texts) EXPECT_TRUE(s.has(t)) << s.out;
    EXPECT_EQ(s.has(wrong1), c.wrong) << s.out;
    EXPECT_EQ(NEXC, 11);
    if (c.wrong) {
      EXPECT_EQ(y, 0.0);
      for (int k = 2; k <= 50; ++k) {
        Step(k);
        EXPECT_EQ(SGEN11(c.n, 1.0, c.f, c.m, 0, 10, c.t0), 0.0) << k;
      }
    }
    STOR.fill(0.0);
  }
}

// A sine of 1.0 at 50 Hz for two periods from 0: its two notices once, on
// the first step, and 0 once TIME is past 0.04 s.
TEST_F(SourceBlocks, SineNoticesOnceAndEndsAfterItsPeriods) {
  std::string out;
  for (int k = 1; k <= 100; ++k) {
    Step(k);
    double y = 1.0;
    const Stop s = capture_stop([&] { y = SGEN11(1, 1.0, 50.0, 0, 0, 2, 0.0); });
    out += s.out;
    if (k * kDt > 0.04 + 1e-9) {
      EXPECT_EQ(y, 0.0) << k;
    } else {
      EXPECT_NEAR(y, std::sin(0.1 * kPi * (k - 1)), 1e-12) << k;
    }
  }
  const auto count = [&out](const std::string& piece) {
    int n = 0;
    for (std::size_t at = out.find(piece); at != std::string::npos; at = out.find(piece, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("**** SIN WAVE SIGNAL OF FREQ ="), 1) << out;
  EXPECT_EQ(count("PERIODS OF"), 1) << out;
  EXPECT_EQ(count("SGEN11"), 0) << out;
}

TEST_F(SourceBlocks, FiveHarmonicsFromTheSecondAmplitudeNotice) {
  // A = 2.914 over 0.7285 x 4 harmonics: 1 each.
  Step(1);
  const Stop s = capture_stop([] { SGEN11(5, 2.914, 50.0, 2, 0, 10, 0.0); });
  EXPECT_TRUE(s.has("**** EACH HARMONIC HAS AN AMPLITUDE OF   1.000")) << s.out;
}

// ROT3PH on a balanced set cos(th), cos(th - 120), cos(th + 120): c - b is
// -sqrt 3 sin(th), so phase a becomes (1 - w^2) cos(th) - w sin(th), and
// likewise for b and c; at f = 0 the set is returned unchanged.
TEST_F(SourceBlocks, RotationOfABalancedSet) {
  for (const double f : {0.0, 50.0, 60.0}) {
    SCOPED_TRACE(f);
    const double w = 2.0 * kPi * f * kDt;
    for (int k = 1; k <= 30; ++k) {
      Step(k);
      const double th = 0.3 + 0.1 * k;
      const double a = std::cos(th), b = std::cos(th - 2.0 * kPi / 3.0), c = std::cos(th + 2.0 * kPi / 3.0);
      double ao = 0, bo = 0, co = 0;
      // A frequency changed after the first step has no effect.
      ROT3PH(a, b, c, ao, bo, co, k == 1 ? f : f + 10.0);
      EXPECT_EQ(NEXC, 2);
      EXPECT_NEAR(ao, (1 - w * w) * a - w * std::sin(th), 1e-12);
      EXPECT_NEAR(bo, (1 - w * w) * b - w * std::sin(th - 2.0 * kPi / 3.0), 1e-12);
      EXPECT_NEAR(co, (1 - w * w) * c - w * std::sin(th + 2.0 * kPi / 3.0), 1e-12);
      if (f == 0.0) {
        EXPECT_EQ(ao, a);
        EXPECT_EQ(bo, b);
        EXPECT_EQ(co, c);
      }
    }
  }
}

// The accumulated phase is w TIME kept within one turn either side of 0:
// in (0, 2 pi] while it grows, in [-2 pi, 0) while it falls, so that
// successive values differ by w DELT except at a wrap of one turn.
TEST_F(SourceBlocks, PhaseAccumulatorKeepsWithinTwoTurns) {
  for (const double w : {2.0 * kPi * 50.0, -2.0 * kPi * 60.0}) {
    SCOPED_TRACE(w);
    STORF.fill(0.0);
    // First step: 0; second: w TIME (TIME of the last call still 0 in fresh
    // storage).
    Step(1);
    EXPECT_EQ(PHASE_ACC(w), 0.0);
    EXPECT_EQ(NSTORF, 3);
    Step(2);
    EXPECT_NEAR(PHASE_ACC(w), w * 2 * kDt, 1e-12);
    double last = w * 2 * kDt;
    int wraps = 0;
    for (int k = 3; k <= 400; ++k) {
      Step(k);
      const double p = PHASE_ACC(w);
      if (w > 0.0) {
        EXPECT_GT(p, 0.0) << k;
        EXPECT_LE(p, 2.0 * kPi) << k;
      } else {
        EXPECT_GE(p, -2.0 * kPi) << k;
        EXPECT_LT(p, 0.0) << k;
      }
      double step = p - last;
      if (std::fabs(step - w * kDt) > 1e-9) {
        ++wraps;
        step -= w > 0.0 ? -2.0 * kPi : 2.0 * kPi;
      }
      EXPECT_NEAR(step, w * kDt, 1e-9) << k;
      EXPECT_NEAR(std::remainder(p - w * k * kDt, 2.0 * kPi), 0.0, 1e-9) << k;
      last = p;
    }
    // 0.4 s: 20 turns at 50 Hz, 24 at 60 Hz.
    EXPECT_NEAR(wraps, std::fabs(w) * 0.4 / (2.0 * kPi), 1.5);
  }
}

class BranchSources : public NetworkTest {};

// The branch sources in the network: three sources behind 1 ohm feeding
// 9 ohm loads, so each node voltage is 0.9 of its source's closed form.
TEST_F(BranchSources, Esys1DrivesResistors) {
  struct Case {
    std::int32_t ss;
    std::int32_t sa;  // sign of branch A's number
    double w;
    const char* what;
  };
  static constexpr double kA = 100.0;
  static constexpr double kPhi = 0.2;
  static constexpr double kW = 2.0 * kPi * 60.0;
  for (const Case c : {Case{1, 1, kW, "plain"}, Case{1, -1, kW, "phase A reversed"},
                       Case{-1, 1, kW, "line to line"}, Case{1, 1, -kW, "ramped"}}) {
    SCOPED_TRACE(c.what);
    begin_case({.nodes = 3, .branches = 6}, 50e-6);
    for (std::int32_t k = 1; k <= 3; ++k) add_branch(1, {.from = 0, .to = k, .r = 1.0, .source = true});
    for (std::int32_t k = 1; k <= 3; ++k) add_branch(1, {.from = k, .to = 0, .r = 9.0});
    end_case();
    REMOVE_CHATTER(1) = false;
    static Case cc;
    cc = c;
    const Models m{nullptr, [] { ESYS1(cc.ss, cc.sa * 1, 2, 3, kA, cc.w, kPhi); }};
    start_run();
    const double dt = 50e-6;
    const int nsteps = 1200;  // 3.6 cycles
    for (int j = 0; j < nsteps; ++j) {
      step(m, nsteps);
      const double t = j * dt;
      // The phase starts at 0 on the first step; a negative w starts one
      // step further on, having its slot set from w with its sign.
      double th = c.w > 0 ? kW * t : kW * (t + 2 * dt);
      th = th + kPhi;
      double amp = kA;
      if (c.w < 0 && t < 3.0 / 60.0) amp = kA * t * kW / (6.0 * kPi);
      if (c.ss < 0) {
        th += kPi / 6.0;
        amp *= std::sqrt(3.0);
      }
      const double want[3] = {c.sa * amp * std::sin(th), amp * std::sin(th - 2.0 * kPi / 3.0),
                              amp * std::sin(th + 2.0 * kPi / 3.0)};
      for (int p = 0; p < 3; ++p) ASSERT_NEAR(VNODE(p + 1, 1), 0.9 * want[p], 1e-8 * kA) << j << " " << p;
    }
    EXPECT_EQ(NEXC, 1);
    reset_network_state();
  }
}

TEST_F(BranchSources, RampedSourcesOnTheAccumulatedPhase) {
  static constexpr double kA = 10.0;
  static constexpr double kW = 2.0 * kPi * 50.0;
  static constexpr double dt = 50e-6;
  static constexpr double kRamp = 40 * dt;
  begin_case({.nodes = 3, .branches = 6}, dt);
  for (std::int32_t k = 1; k <= 3; ++k) add_branch(1, {.from = 0, .to = k, .r = 1.0, .source = true});
  for (std::int32_t k = 1; k <= 3; ++k) add_branch(1, {.from = k, .to = 0, .r = 9.0});
  end_case();
  REMOVE_CHATTER(1) = false;
  // A three-phase source on branches 1 and 2 and 3, then a second call site
  // on the same branches would overwrite them: the single-phase source takes
  // branch 3 after the three-phase one as a DC source of the same ramp.
  const Models m{nullptr, [] {
                   EBR3P2(1, 1, 2, 3, kA, kW, 0.5, kRamp);
                   EBR1P2(1, 3, kA, kW, 0.5, kRamp, 1);
                 }};
  start_run();
  for (int j = 0; j < 400; ++j) {
    step(m, 400);
    const double t = j * dt;
    const double amp = t < kRamp ? kA * t / kRamp : kA;
    EXPECT_NEAR(VNODE(1, 1), 0.9 * amp * std::sin(0.5 + kW * t), 1e-9) << j;
    EXPECT_NEAR(VNODE(2, 1), 0.9 * amp * std::sin(0.5 + kW * t - 2.0 * kPi / 3.0), 1e-9) << j;
    EXPECT_NEAR(VNODE(3, 1), 0.9 * amp, 1e-9) << j;
    EXPECT_EQ(NEXC, 2);
    EXPECT_EQ(NSTORF, 5);
  }
}

TEST_F(SourceBlocks, ShortRampStartsAtFullAmplitude) {
  struct Case {
    double tramp;
    double first;  // EBR of the first step (TIME = DELT)
  };
  for (const Case c : {Case{0.0, 7.0}, Case{kDt, 7.0}, Case{4 * kDt, 7.0 * kDt / (4 * kDt)}}) {
    SCOPED_TRACE(c.tramp);
    STOR.fill(0.0);
    STORF.fill(0.0);
    Step(1);
    EBR1P2(1, 2, 7.0, 100.0, 0.0, c.tramp, 1);
    EXPECT_NEAR(EBR(2, 1), c.first, 1e-12);
    Step(5);
    EBR1P2(1, 2, 7.0, 100.0, 0.0, c.tramp, 1);
    EXPECT_EQ(EBR(2, 1), 7.0);
  }
}

TEST_F(SourceBlocks, BranchErrorsStopTheRun) {
  struct Case {
    int which;
    const char* text;
    const char* by;  // the routine the banner names
  };
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  for (const Case c : {Case{0, "ESYS1", "ESYS1"}, Case{1, "ESYS1", "ESYS1"}, Case{2, "EBR3P2", "EBR3P2"},
                       Case{3, "EBR1P2", "EBR1P2"},
                       // Branches are checked by magnitude; then any negative
                       // sign stops the run, whatever the others are.
                       Case{4, "EBR3P2: Negative branch number", "EBR3P2"},
                       Case{5, "EBR3P2: Negative branch number", "EBR3P2"},
                       Case{6, "EBR3P2: Negative branch number", "EBR3P2"},
                       Case{7, "Current Branch# (    9 ) > max Br#", "EBR3P2"},  // branch -9: 9 is no branch
                       Case{8, "> max Br#", "EBR3P2"}, Case{9, "> max Br#", "ESYS1"}}) {
    SCOPED_TRACE(c.which);
    Build();
    Step(1);
    const Stop s = capture_stop([&] {
      switch (c.which) {
        case 0: ESYS1(1, 1, 2, 7, 1.0, 100.0, 0.0); break;   // branch 7 of 6
        case 1: ESYS1(2, 1, 2, 3, 1.0, 100.0, 0.0); break;   // subsystem 2 of 1
        case 2: EBR3P2(1, 1, 9, 3, 1.0, 100.0, 0.0, 0.0); break;
        case 3: EBR1P2(1, 0, 1.0, 100.0, 0.0, 0.0, 0); break;
        case 4: EBR3P2(1, -1, 2, 3, 1.0, 100.0, 0.0, 0.0); break;
        case 5: EBR3P2(1, -1, -2, 3, 1.0, 100.0, 0.0, 0.0); break;  // product positive
        case 6: EBR3P2(1, 1, 2, -3, 1.0, 100.0, 0.0, 0.0); break;
        case 7: EBR3P2(1, 1, -9, 3, 1.0, 100.0, 0.0, 0.0); break;
        case 8: EBR3P2(1, kMin, 2, 3, 1.0, 100.0, 0.0, 0.0); break;
        default: ESYS1(1, 1, kMin, 3, 1.0, 100.0, 0.0); break;
      }
    });
    EXPECT_TRUE(s.stopped);
    EXPECT_TRUE(s.has(c.text)) << s.out;
    EXPECT_TRUE(s.has(std::string("ERROR: Abnormal termination of KALVO by ") + c.by)) << s.out;
  }
}

}  // namespace
}  // namespace kalvo::nettest
