// The transformer step allocates nothing: a counting operator new around the
// steps of a saturating core whose compensation current is formed at every
// step (the magnetic circuit reduced at its chord permeances).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <string>

#include "trafo_case.hpp"
#include "transformers/nameplate.hpp"
#include "transformers/transformers.hpp"

#include "tests/common/counting_new.hpp"

namespace kalvo {
namespace {

class TransformerStepAllocation : public trafotest::TrafoCaseTest {};

// Configuration 3 on an ideal 1 kV source: the wound-limb flux grows by
// 0.05 Wb per step and passes B(1) = 1 T (area 1) after some 20 steps;
// from then on the saturation, enabled by the ramp routine at every step,
// forms its compensation current in every step.
TEST_F(TransformerStepAllocation, SaturatingCoreAllocatesNothing) {
  const test::Captured c = Read(trafotest::OneSubsystemMap(2, 1, 2, 1),
                                "BRANCHES:\n0 1 E 1.0\n"
                                "TRANSFORMERS:\n"
                                "2 1 /\n"
                                "1 0 1.0 0.001 /\n"
                                "2 0 1.0 0.001 /\n"
                                "1.0 1.0 1.0 1.0 1.0 1.0 0.0 /\n"
                                "1.0 1 /\n"
                                "100 1.0 2100 1.5 /\n"
                                "0 5 3 /\n"
                                "ENDPAGE:\n");
  ASSERT_FALSE(c.stopped) << c.all();
  constexpr int kSteps = 60;
  nettest::Models models;
  models.dynamics = [] {
    const std::int32_t on = 1, itf = 1;
    const double f = 50.0;
    TFSAT_RAMP(on, itf, f);
  };
  nettest::start_run();
  long at_second = 0;
  for (int k = 0; k < kSteps; ++k) {
    if (k == 2) at_second = test::g_allocations;
    nettest::step(models, kSteps);
  }
  EXPECT_EQ(test::g_allocations - at_second, 0);
  EXPECT_EQ(TSSEGI(1, 1), 1);
  EXPECT_NE(TFCURSAT(1, 1), 0.0);
  EXPECT_FALSE(transformers::singular_warned(1));
}

// The nameplate models called by the case at every step, one with data that
// change from step to step: after the first steps nothing is allocated.
TEST_F(TransformerStepAllocation, NameplateModelsAllocateNothing) {
  const test::Captured c = Read(trafotest::OneSubsystemMap(4, 2, 4, 3),
                                "BRANCHES:\n0 1 RE 1.0 1.0\n2 0 R 8.0\n"
                                "TRANSFORMERS:\n"
                                "-2 0 1 /\n1 0 /\n2 0 /\n"
                                "-4 0 1 /\n1 0 /\n2 0 /\n3 0 /\n4 0 /\n"
                                "2 1 /\n3 0 1.0 1.0 /\n4 0 1.0 1.0 /\n"
                                "1.0 1.0 1.0 1.0 1.0 1.0 0.0 /\n"
                                "1.0 1 /\n"
                                "100 1.0 2100 1.5 /\n"
                                "0 5 3 /\n"
                                "ENDPAGE:\n");
  ASSERT_FALSE(c.stopped) << c.all();
  constexpr int kSteps = 40;
  nettest::Models models;
  models.dynamics = [] {
    const std::int32_t two = 1, four = 2, core = 3, ideal = 1;
    const double v1 = 4.0 + 0.001 * CURSTEP;  // a change at every step
    TF_2WDG(two, ideal, 100.0, 60.0, 0.1, 0.01, v1, 1.0, 1.0);
    TF_4WDG(four, ideal, 100.0, 60.0, 0.1, 0.12, 0.14, 0.08, 0.11, 0.09, 0.01, 4.0, 2.0, 1.0, 0.5, 1.0);
    const double xp[6] = {0.1, 0.12, 0.08, 0.14, 0.11, 0.09};
    const double cu[4] = {0.01, 0.01, 0.01, 0.01};
    const double v[4] = {4.0, 2.0, 1.0, 0.5};
    const std::int32_t n = 4;
    TF_NWDG(four, n, 100.0, 60.0, xp, cu, v, 1.0);
    UMECBHX = CurvePoints{};
    UMECBHY = CurvePoints{};
    UMECBHX(1) = 1.0;
    UMECBHY(1) = 1.0;
    UMECBHX(2) = 3.0;
    UMECBHY(2) = 1.2;
    UMEC_TF_2WDG(core, 100.0, 60.0, 0.1, 4.0, 1.0, 1.0, 1.0, 1.0);
  };
  nettest::start_run();
  long at_second = 0;
  for (int k = 0; k < kSteps; ++k) {
    if (k == 2) at_second = test::g_allocations;
    nettest::step(models, kSteps);
  }
  EXPECT_EQ(test::g_allocations - at_second, 0);
  EXPECT_TRUE(std::isfinite(VNODE(2, 1)));
}

}  // namespace
}  // namespace kalvo
