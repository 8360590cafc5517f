// Switch definitions and commands, and the switch update with its counts
// and notices.

#include <string>

#include "net_test_util.hpp"
#include "network/switching.hpp"

namespace kalvo::nettest {
namespace {

constexpr double kDelt = 1e-4;

class SwitchCmd : public NetworkTest {
 protected:
  std::int32_t sw = 0;
  std::int32_t plain = 0;
  void SetUp() override {
    NetworkTest::SetUp();
    begin_case({.nodes = 9, .branches = 3}, kDelt);
    sw = add_branch(1, {.from = 9, .to = 4, .r = 1.0, .switched = true});
    plain = add_branch(1, {.from = 3, .to = 0, .r = 1.0});
    end_case();
    MXINV(1) = 10;
  }
};

TEST_F(SwitchCmd, DefinitionLeavesTheSwitchOpen) {
  GSHORT(1) = 1e4;  // threshold 1e-4 ohm
  SWITCH_DEF(1, sw, 0.001, 1e6, 2.0, 3.0, "MYSWITCH");
  EXPECT_DOUBLE_EQ(GON(sw, 1), 1000.0);
  EXPECT_DOUBLE_EQ(GOFF(sw, 1), 1e-6);
  EXPECT_DOUBLE_EQ(GEQ(sw, 1), 1e-6);
  EXPECT_TRUE(OPENBR(sw, 1));
  EXPECT_EQ(IORV(sw, 1), 6);
  EXPECT_EQ(SWREF(sw, 1), 0.0);
  EXPECT_EQ(SWFRAC(sw, 1), 1.5);
  EXPECT_EQ(EON(sw, 1), -2.0);
  EXPECT_EQ(EOFF(sw, 1), -3.0);
  EXPECT_EQ(EBR(sw, 1), -3.0);
  EXPECT_EQ(EBRD(sw, 1), -3.0);
  EXPECT_TRUE(SOURCE(sw, 1));
  EXPECT_FALSE(IDEALSS(1));
  EXPECT_EQ(MXINV(1), 4);
  SWITCH_ON(1, sw, 2, 0.5);
  EXPECT_FALSE(OPENBR(sw, 1));
  EXPECT_DOUBLE_EQ(GEQ(sw, 1), 1000.0);
  EXPECT_EQ(EBR(sw, 1), -2.0);
  EXPECT_EQ(IORV(sw, 1), 2);
  EXPECT_EQ(SWREF(sw, 1), 0.5);
  EXPECT_FALSE(IDEALBR(sw, 1));
}

TEST_F(SwitchCmd, IdealOnState) {
  GSHORT(1) = 1e4;
  SWITCH_DEF(1, sw, 1e-5, 1e6, 0.0, 0.0, "MYSWITCH");
  EXPECT_EQ(GON(sw, 1), 0.0);
  EXPECT_TRUE(IDEALSS(1));
  EXPECT_FALSE(SOURCE(sw, 1));
  SWITCH_ON(1, sw, 6, 0.0);
  EXPECT_TRUE(IDEALBR(sw, 1));
  SWITCH_OFF(1, sw, -13, 1.0);
  EXPECT_FALSE(IDEALBR(sw, 1));
  EXPECT_EQ(IORV(sw, 1), -13);
}

TEST_F(SwitchCmd, MxinvLowering) {
  const std::int32_t b = add_branch(1, {.from = 0, .to = 7, .r = 1.0, .switched = true});
  SWITCH_ON(1, b, 6, 0.0);
  EXPECT_EQ(MXINV(1), 7);
  MXINV_LOWER(1, 0, 5);
  EXPECT_EQ(MXINV(1), 5);
  MXINV_LOWER(1, 8, 6);
  EXPECT_EQ(MXINV(1), 5);
  MXINV_LOWER(1, 0, 0);
  EXPECT_EQ(MXINV(1), 0);
}

TEST_F(SwitchCmd, BadDefinitionsStopWithTheirMessages) {
  GSHORT(1) = 1e4;
  Stop r = capture_stop([&] { SWITCH_DEF(1, sw, 2.0, 2.0, 0.0, 0.0, "MYSWITCH"); });
  EXPECT_TRUE(r.stopped);
  EXPECT_TRUE(r.has("OFF resistance of switch in branch 1 of subsystem "));
  EXPECT_TRUE(r.has("1 must be larger than the ON resistance."));
  EXPECT_TRUE(r.has("MYSWITCH")) << r.out;
}

TEST_F(SwitchCmd, OffResistanceBelowTheIdealThresholdStops) {
  GSHORT(1) = 1e4;
  Stop r = capture_stop([&] { SWITCH_DEF(1, sw, 1e-6, 5e-5, 0.0, 0.0, "MYSWITCH"); });
  EXPECT_TRUE(r.stopped);
  EXPECT_TRUE(r.has("1 must be larger than the ideal branch threshold")) << r.out;
  EXPECT_TRUE(r.has("ideal branch threshold  0.1000000000000000E-03")) << r.out;

}

TEST_F(SwitchCmd, BranchWithoutSwitchAttributeStops) {
  Stop r = capture_stop([&] { SWITCH_DEF(1, plain, 1.0, 1e6, 0.0, 0.0, "MYSWITCH"); });
  EXPECT_TRUE(r.stopped);
  EXPECT_TRUE(r.has("does not have a switch attribute.")) << r.out;
}

// Owner record of a device of the given kind at STORI(1), with model
// storage at STORF(1) and STOR(1).
void device_record(std::int32_t b, std::int32_t kind) {
  THISBR(b, 1) = 1;
  STORI(1) = kind;
  STORI(3) = 1;
  STORI(8) = 1;
  STORF(2) = 7.5;   // current reference after a turn-on
  STORF(3) = -2.5;  // voltage reference after a turn-off
}

TEST_F(SwitchCmd, PowerElectronicSwitchRearmsAndStopsAtItsTenthSwitching) {
  GSHORT(1) = 1e4;
  SWITCH_DEF(1, sw, 0.01, 1e6, 0.0, 0.0, "DIODE");
  device_record(sw, 10);
  SWMON(sw) = true;
  SWCOUNT(sw) = 10;
  TINTERP = 0.25;
  SWFRAC(sw, 1) = 0.4;
  SWITCHBR(1, 0.4);  // OFF -> ON
  EXPECT_FALSE(OPENBR(sw, 1));
  EXPECT_EQ(IORV(sw, 1), -13);
  EXPECT_EQ(SWREF(sw, 1), 7.5);
  EXPECT_EQ(STOR(11), 0.25);
  TINTERP = 0.5;
  SWITCHBR(1, 0.4);  // ON -> OFF: a diode re-arms with code 3
  EXPECT_TRUE(OPENBR(sw, 1));
  EXPECT_EQ(IORV(sw, 1), 3);
  EXPECT_EQ(SWREF(sw, 1), -2.5);
  EXPECT_EQ(STOR(12), 0.5);
  // A thyristor is left with code 6 after turning off.
  STORI(1) = 11;
  SWITCHBR(1, 0.4);
  SWITCHBR(1, 0.4);
  EXPECT_EQ(IORV(sw, 1), 6);
  // Switchings 5 .. 10: the tenth still takes place, with one notice.
  Stop r = capture_stop([&] {
    for (int k = 5; k <= 10; ++k) SWITCHBR(1, 0.4);
  });
  EXPECT_FALSE(r.stopped);
  EXPECT_FALSE(SWMON(sw));
  EXPECT_TRUE(OPENBR(sw, 1));  // ten toggles from OFF
  EXPECT_TRUE(r.has("Power Electronic Switch in branch 1 of subsystem ")) << r.out;
  EXPECT_TRUE(r.has("1 reached maximum number of switching in one time step."));
  // No longer monitored: the next call only resets its fraction.
  SWITCHBR(1, 0.4);
  EXPECT_TRUE(OPENBR(sw, 1));
  EXPECT_EQ(SWFRAC(sw, 1), 1.5);
}

TEST_F(SwitchCmd, FractionAboveTheInstantIsReset) {
  SWITCH_DEF(1, sw, 1.0, 1e6, 0.0, 0.0, "BRK");
  SWMON(sw) = true;
  SWFRAC(sw, 1) = 0.4000001;
  SWITCHBR(1, 0.4);
  EXPECT_TRUE(OPENBR(sw, 1));
  EXPECT_EQ(SWFRAC(sw, 1), 1.5);
  SWFRAC(sw, 1) = 0.4;
  SWITCHBR(1, 0.4);
  EXPECT_FALSE(OPENBR(sw, 1));
  EXPECT_EQ(IORV(sw, 1), 6);
  EXPECT_EQ(SWFRAC(sw, 1), 0.4);
}

TEST_F(SwitchCmd, ArresterMovesAndCountsItsReversals) {
  // Arrester from node 9 to 4: two segments, table after STOR(20).
  const std::int32_t p = 20;
  const std::int32_t n = 2;
  SWITCH_DEF(1, sw, 1.0, 1e6, 0.0, 0.0, "ARRESTER");
  EOFF(sw, 1) = n;
  GOFF(sw, 1) = p;
  STOR(p + 1) = 1e-6;  // segment conductances
  STOR(p + 2) = 0.5;
  STOR(p + 3) = 0.0;   // segment source voltages
  STOR(p + 4) = 80.0;
  IORV(sw, 1) = 5;
  SWREF(sw, 1) = 0.0;
  SWMON(sw) = true;
  SWCOUNT(sw) = 0;
  VNODE(9, 1) = -100.0;  // branch voltage -100: negative polarity
  TINTERP = 1.25e-3;
  auto move = [&](double d) {
    EON(sw, 1) = d;
    SWFRAC(sw, 1) = 0.1;
    SWITCHBR(1, 0.1);
  };
  move(-1.0);  // into segment -1
  EXPECT_EQ(SWREF(sw, 1), -1.0);
  EXPECT_DOUBLE_EQ(GEQ(sw, 1), 0.5);
  EXPECT_EQ(EBR(sw, 1), 80.0);
  EXPECT_EQ(IORV(sw, 1), 5);
  EXPECT_EQ(SWCOUNT(sw), -1);
  move(1.0);
  EXPECT_EQ(SWCOUNT(sw), 2);
  EXPECT_DOUBLE_EQ(GEQ(sw, 1), 1e-6);
  move(-1.0);
  EXPECT_EQ(SWCOUNT(sw), -3);
  move(1.0);
  EXPECT_EQ(SWCOUNT(sw), 4);
  Stop r = capture_stop([&] { move(-1.0); });
  EXPECT_EQ(SWCOUNT(sw), -5);
  EXPECT_TRUE(r.has("Arrester in branch 1 of subsystem ")) << r.out;
  EXPECT_TRUE(r.has("1 had excessive switching in one time step "));
  EXPECT_TRUE(r.has("at time "));
  EXPECT_TRUE(SWMON(sw));
  // The same direction again restarts the count.
  r = capture_stop([&] { move(-1.0); });
  EXPECT_EQ(SWCOUNT(sw), 0);
  EXPECT_TRUE(r.out.empty()) << r.out;
  // Eleven alternating moves (the first sets no reversal) take it out of
  // monitoring.
  SWREF(sw, 1) = 0.0;
  SWCOUNT(sw) = 0;
  r = capture_stop([&] {
    for (int k = 0; k < 11; ++k) move(k % 2 == 0 ? 1.0 : -1.0);
  });
  EXPECT_EQ(std::abs(SWCOUNT(sw)), 10);
  EXPECT_FALSE(SWMON(sw));
  EXPECT_TRUE(r.has("1 reached maximum number of switching in one time step ")) << r.out;
}

}  // namespace
}  // namespace kalvo::nettest
