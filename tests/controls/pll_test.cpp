// Phase-locked loops on balanced three-phase sets va = Vm sin(psi), vb and
// vc 120 degrees behind and ahead, normalised by the line-to-line RMS value
// Vm sqrt(3/2): each form locks with its error at 0, its frequency at the
// set's and its angle at psi (less the offset of the arc-tangent forms).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "block_test_util.hpp"
#include "controls/pll.hpp"

namespace kalvo {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDt = 50e-6;
constexpr double kVm = 1000.0;

// a - b brought into -pi .. pi.
double Wrap(double a) { return std::remainder(a, 2.0 * kPi); }

class PllBlocks : public test::BlockTest {
 protected:
  void SetUp() override {
    test::BlockTest::SetUp();
    DELT = kDt;
  }
  static void Step(int k) {
    TIME = k * kDt;
    ISINITSTEP = k == 1;
    test::ResetModelPointers();
  }
  static void Set(double psi, double& va, double& vb, double& vc) {
    va = kVm * std::sin(psi);
    vb = kVm * std::sin(psi - 2.0 * kPi / 3.0);
    vc = kVm * std::sin(psi + 2.0 * kPi / 3.0);
  }
};

enum Form { kAsin, kAtanWide, kAtan, kChkRun };

// One call of a form: the angle of this step's projection (before the
// advance), the error and the frequency.
struct Out {
  double theta_proj, err, f;
};

Out Call(Form form, double va, double vb, double vc, double f0, double offset, double tlock, double upper = 1.2,
         double lower = 0.8) {
  const double kp = 100.0, ki = 5000.0, v = kVm * std::sqrt(1.5);
  Out o{};
  double theta = 0.0;
  switch (form) {
    case kAsin:
      PLL_ASIN(va, vb, vc, kp, ki, v, f0, o.f, theta, o.err);
      o.theta_proj = theta - 2.0 * kPi * o.f * kDt;
      break;
    case kAtanWide:
      PLL_ATAN_WIDE(va, vb, vc, kp, ki, v, f0, offset, tlock, theta, o.err, o.f);
      o.theta_proj = theta - 2.0 * kPi * o.f * kDt;
      break;
    case kAtan:
      PLL_ATAN(va, vb, vc, kp, ki, v, f0, offset, tlock, theta, o.err, o.f);
      o.theta_proj = theta - 2.0 * kPi * o.f * kDt;
      break;
    case kChkRun:
      if (ISINITSTEP) {
        PLL_CHK(v, f0);
        NRTCF = 1;
      }
      PLL_RUN(va, vb, vc, kp, ki, offset, tlock, upper, lower, theta, o.err, o.f);
      o.theta_proj = theta;
      break;
  }
  return o;
}

TEST_F(PllBlocks, LocksToBalancedSets) {
  struct Case {
    Form form;
    double f0, fset;
  };
  for (const Form form : {kAsin, kAtanWide, kAtan, kChkRun}) {
    for (const Case c : {Case{form, 50.0, 50.0}, Case{form, 60.0, 60.0}, Case{form, 50.0, 51.0},
                         Case{form, 60.0, 58.5}}) {
      SCOPED_TRACE(std::to_string(form) + " " + std::to_string(c.f0) + " " + std::to_string(c.fset));
      STOR.fill(0.0);
      STORF.fill(0.0);
      const double offset = form == kAsin ? 0.0 : 0.3;
      Out o{};
      double psi = 0.0;
      for (int k = 1; k <= 16000; ++k) {  // 0.8 s
        Step(k);
        psi = 2.0 * kPi * c.fset * k * kDt + 1.0;
        double va, vb, vc;
        Set(psi, va, vb, vc);
        o = Call(form, va, vb, vc, c.f0, offset, 0.0);
      }
      EXPECT_NEAR(o.err, 0.0, 1e-3);
      EXPECT_NEAR(o.f, c.fset, 1e-3);
      EXPECT_NEAR(Wrap(o.theta_proj - (psi - offset)), 0.0, 1e-4);
    }
  }
}

// The check/run pair for a 50 Hz loop on a unit 51 Hz set: locked by
// 0.5 s, and by 1 s its angle is the set's own to 1e-6 rad.
TEST_F(PllBlocks, CheckRunPairOnFiftyOneHertz) {
  const double kp = 50.0, ki = 900.0, offset = 0.0, tlock = 0.0, upper = 1.2, lower = 0.8;
  double theta = 0.0, err = 0.0, f = 0.0;
  for (int k = 1; k <= 20000; ++k) {
    Step(k);
    if (k == 1) {
      PLL_CHK(1.0, 50.0);
      NRTCF = 1;
    }
    const double psi = 2.0 * kPi * 51.0 * TIME + 1.0;
    const double va = std::sin(psi), vb = std::sin(psi - 2.0 * kPi / 3.0), vc = std::sin(psi + 2.0 * kPi / 3.0);
    PLL_RUN(va, vb, vc, kp, ki, offset, tlock, upper, lower, theta, err, f);
    EXPECT_EQ(NSTORF, 3);
    EXPECT_EQ(NRTCF, 3);
    if (k == 10000) {
      EXPECT_NEAR(f, 51.0, 1e-3);
      EXPECT_NEAR(err, 0.0, 1e-3);
    }
  }
  EXPECT_NEAR(TIME, 1.0, 1e-12);
  EXPECT_GE(theta, 0.0);
  EXPECT_LT(theta, 2.0 * kPi);
  EXPECT_NEAR(Wrap(theta - (2.0 * kPi * 51.0 * TIME + 1.0)), 0.0, 1e-6);
}

TEST_F(PllBlocks, ArcSineStartsAtZero) {
  Step(1);
  double f = 0, theta = 9, err = 9;
  EXPECT_EQ(PLL_ASIN(0.0, 0.0, 0.0, 100.0, 5000.0, 1.0, 50.0, f, theta, err), 50.0 * 2 * kPi * 0.159154943091895);
  EXPECT_EQ(theta, 0.0);
  EXPECT_EQ(err, 0.0);
  EXPECT_EQ(NEXC, 3);
}

// Until TLOCK the angle of the projection is the voltage's own at every
// step, from the first.
TEST_F(PllBlocks, LockPeriodFollowsTheVoltage) {
  for (const Form form : {kAtanWide, kAtan, kChkRun}) {
    SCOPED_TRACE(form);
    STOR.fill(0.0);
    STORF.fill(0.0);
    for (int k = 1; k <= 400; ++k) {
      Step(k);
      // A set well off the nominal 50 Hz.
      const double psi = 2.0 * kPi * 57.0 * k * kDt + 2.5;
      double va, vb, vc;
      Set(psi, va, vb, vc);
      const Out o = Call(form, va, vb, vc, 50.0, 0.3, 1.0);
      EXPECT_NEAR(Wrap(o.theta_proj - (psi - 0.3)), 0.0, 1e-9) << k;
    }
  }
}

// A projection Vq of exactly 0 (angle 0, vb = vc): the wide form takes the
// error as -offset while |Vd| < 1; the narrow form only below 1e-6.
TEST_F(PllBlocks, ArcTangentErrorWithoutProjection) {
  const double offset = 0.3;
  struct Case {
    Form form;
    double va;
    double err_rad;
  };
  // V_alpha = va sqrt(2/3)/V with V = 1: 0.5 gives 0.408, 2 gives 1.63.
  for (const Case c : {Case{kAtanWide, 0.5, -offset}, Case{kAtanWide, 2.0, kPi / 2 - offset},
                       Case{kAtan, 0.5, kPi / 2 - offset}, Case{kAtan, 0.0, -offset}}) {
    SCOPED_TRACE(c.form * 10 + c.va);
    STOR.fill(0.0);
    Step(1);
    double theta, err, f;
    if (c.form == kAtanWide) {
      PLL_ATAN_WIDE(c.va, 0.0, 0.0, 1.0, 1.0, 1.0, 50.0, offset, 0.0, theta, err, f);
    } else {
      PLL_ATAN(c.va, 0.0, 0.0, 1.0, 1.0, 1.0, 50.0, offset, 0.0, theta, err, f);
    }
    EXPECT_NEAR(err, c.err_rad * 57.29577951308232, 1e-9);
  }
}

// A wrong upper boundary is warned about at every step and 1.2 is used: a
// 75 Hz set pulls the 50 Hz loop to 60 Hz and no further.
TEST_F(PllBlocks, RunWithWrongBoundaries) {
  struct Case {
    double upper, lower;
    const char* text;
    double fset, flimit;
  };
  for (const Case c : {Case{1.0, 0.8, "Upper tracking boundary must be greater than 1.0", 75.0, 60.0},
                       Case{1.3, 0.0, "Lower tracking boundary must be positive, but smaller than 1.0", 25.0, 40.0},
                       Case{1.3, 1.0, "Lower tracking boundary must be positive, but smaller than 1.0", 25.0, 40.0}}) {
    SCOPED_TRACE(c.text);
    STORF.fill(0.0);
    double f = 0.0;
    for (int k = 1; k <= 4000; ++k) {
      Step(k);
      double va, vb, vc;
      Set(2.0 * kPi * c.fset * k * kDt, va, vb, vc);
      const test::Captured out = test::CaptureBlock(
          [&] { f = Call(kChkRun, va, vb, vc, 50.0, 0.0, 0.0, c.upper, c.lower).f; });
      ASSERT_TRUE(out.has(c.text)) << k;
      if (c.flimit > 50.0) {
        ASSERT_LE(f, c.flimit + 1e-9);
      } else {
        ASSERT_GE(f, c.flimit - 1e-9);
      }
    }
    EXPECT_NEAR(f, c.flimit, 1e-9);
  }
}

TEST_F(PllBlocks, ZeroMagnitudeIsWarnedAbout) {
  Step(1);
  double f = 0, theta = 0, err = 0;
  const test::Captured out =
      test::CaptureBlock([&] { PLL_ASIN(1.0, 0.0, 0.0, 1.0, 1.0, 0.0, 50.0, f, theta, err); });
  EXPECT_TRUE(out.has("the voltage magnitude must not be zero"));
  EXPECT_TRUE(std::isfinite(err));
  EXPECT_TRUE(std::isfinite(theta));
}

}  // namespace
}  // namespace kalvo
