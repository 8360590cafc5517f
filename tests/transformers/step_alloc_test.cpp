// The transformer step allocates nothing: a counting operator new around the
// steps of a saturating core whose compensation current is formed at every
// step (the magnetic circuit reduced at its chord permeances).
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "trafo_case.hpp"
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

}  // namespace
}  // namespace kalvo
