// An event pair handed to the power-electronic switch: a pulse started by a
// rising crossing of a ramp fires a thyristor, and the network closes it at
// the interpolated instant of the crossing, not at the step that saw it.
#include <gtest/gtest.h>

#include <cmath>

#include "../network/net_test_util.hpp"
#include "controls/events.hpp"
#include "power_electronics/peswitch.hpp"

namespace kalvo::nettest {
namespace {

class EventToSwitch : public NetworkTest {};

// A 5 V source behind 1 ohm, the thyristor, 10 ohm to ground. The ramp
// x = TIME - 3.3 DELT is -0.3 DELT at step 3 and 0.7 DELT at step 4: the
// pulse's offset at step 4 is DELT 0.7/(0.7 + 0.3) = 0.7 DELT, so the
// switch closes at 3.3 DELT and the load then carries 5 x 10/11.01 V.
TEST_F(EventToSwitch, ThyristorFiredAtTheCrossing) {
  constexpr double dt = 50e-6;
  begin_case({.nodes = 2, .branches = 3}, dt);
  add_branch(1, {.from = 0, .to = 1, .r = 1.0, .source = true, .e = 5.0});
  const std::int32_t sw = add_branch(1, {.from = 1, .to = 2, .switched = true});
  add_branch(1, {.from = 2, .to = 0, .r = 10.0});
  end_case();
  REMOVE_CHATTER(1) = false;
  INTERPOLATE(1) = true;
  static double offset_seen;
  static std::int32_t gate_seen;
  const Models m{nullptr, [] {
                   EBR(1, 1) = 5.0;
                   double pair[2];
                   KALVO_SONON(TIME - 3.3 * DELT, 0.0, 2 * DELT, 1, pair);
                   gate_seen = pair[0] >= 1.0 ? 1 : 0;
                   offset_seen = pair[1];
                   std::int32_t kind = 1;  // thyristor
                   const std::int32_t permflag = 0;
                   PESWITCH(1, 2, 0.01, 1e6, gate_seen, offset_seen, kind, permflag, 1e6, 1e6, 0.0, 0.0);
                 }};
  start_run();
  for (int k = 0; k < 12; ++k) {
    step(m, 12);
    SCOPED_TRACE(k);
    if (k < 4) {
      EXPECT_EQ(gate_seen, 0);
      EXPECT_TRUE(OPENBR(sw, 1));
      EXPECT_NEAR(VNODE(2, 1), 0.0, 1e-3);
    }
    if (k == 4) {
      EXPECT_EQ(gate_seen, 1);
      EXPECT_NEAR(offset_seen, 0.7 * dt, 1e-15);
      EXPECT_FALSE(OPENBR(sw, 1));
      // The switch's record of its turn-on instant (slot 10 of its slice,
      // which starts after the pulse block's one slot).
      EXPECT_NEAR(STOR(1 + 10), 3.3 * dt, 1e-15);
    }
    if (k > 4) {
      EXPECT_FALSE(OPENBR(sw, 1));
      EXPECT_NEAR(VNODE(2, 1), 5.0 * 10.0 / 11.01, 1e-9);
    }
  }
}

}  // namespace
}  // namespace kalvo::nettest
