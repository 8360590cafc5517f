// Chatter detection on alternating node voltages and branch currents.

#include <string>
#include <vector>

#include "net_test_util.hpp"
#include "network/switching.hpp"

namespace kalvo::nettest {
namespace {

class Chatter : public NetworkTest {
 protected:
  void build(std::int32_t subsystems = 1) {
    begin_case({.nodes = 2, .subsystems = subsystems, .branches = 2}, 1e-4);
    for (std::int32_t s = 1; s <= subsystems; ++s) {
      add_branch(s, {.from = 1, .to = 0, .r = 1.0});
      CHATMSGN(1, s) = CHATMSGN(2, s) = true;
      CHATMSGB(1, s) = CHATMSGB(2, s) = true;
      CHATFLAG(s) = false;
    }
    end_case();
    CONNECTED = true;
  }
  void TearDown() override {
    CONNECTED = false;
    NetworkTest::TearDown();
  }
  // Moves node 1 of subsystem s (mode 1) or branch 1 (mode 2) to value v.
  void next(std::int32_t s, std::int32_t mode, double v) {
    if (mode == 1) {
      VNODENEW(1) = v;
      VNODENEW(2) = VNODE(2, s);
      CHATTER_CHK(s, mode);
      VNODE(1, s) = v;
    } else {
      CBRNEW(1) = v;
      CHATTER_CHK(s, mode);
      CBR(1, s) = v;
    }
  }
};

TEST_F(Chatter, AlternationIsCountedAndFlaggedOnce) {
  build();
  for (std::int32_t mode : {1, 2}) {
    SCOPED_TRACE(mode);
    CHATFLAG(1) = false;
    const std::vector<std::int32_t> counts = {1, -2, 3, -4, 5, 0};
    Stop r = capture_stop([&] {
      double v = 0.0;
      for (std::int32_t expect : counts) {
        v = v == 0.0 ? 1.0 : 0.0;
        next(1, mode, v);
        EXPECT_EQ(mode == 1 ? CHATCNTN(1, 1) : CHATCNTB(1, 1), expect);
        EXPECT_EQ(static_cast<bool>(CHATFLAG(1)), expect == 0);
      }
    });
    const std::string line = mode == 1 ? "Voltage chatter:        SS#  1 Node#    1\n"
                                       : "Current chatter:        SS#  1   Br#    1\n";
    EXPECT_EQ(r.out, line);
    // With the flag set, every tested count is reset and nothing is written.
    if (mode == 1) CHATCNTN(2, 1) = 3;
    CHATFLAG(1) = true;
    r = capture_stop([&] { next(1, mode, 1.0); });
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(CHATCNTN(2, 1), 0);
    // The line of an element is written once per run.
    CHATFLAG(1) = false;
    r = capture_stop([&] {
      double v = 1.0;
      for (int k = 0; k < 7; ++k) next(1, mode, v = 1.0 - v);
    });
    EXPECT_TRUE(CHATFLAG(1));
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

TEST_F(Chatter, FirstOfSeveralReversalsInOnePassIsTheOneReported) {
  // Four branches rising from 0 to 1; branches 2 and 4 were falling five
  // times in a row, so both reach 6 in this pass: the first one sets the
  // flag and is reported, and the counts from it on are cleared (branch 1
  // keeps its new count 1 - (-1) = 2; branch 4 stays unreported).
  begin_case({.nodes = 2, .subsystems = 1, .branches = 4}, 1e-4);
  for (int k = 0; k < 4; ++k) add_branch(1, {.from = 1, .to = 0, .r = 1.0});
  end_case();
  CONNECTED = true;
  CHATFLAG(1) = false;
  CHATTER_LEVEL(1) = 1e-3;
  const std::int32_t before[] = {-1, -5, -1, -5};
  for (std::int32_t b = 1; b <= 4; ++b) {
    CBR(b, 1) = 0.0;
    CBRNEW(b) = 1.0;
    CHATCNTB(b, 1) = before[b - 1];
    CHATMSGB(b, 1) = true;
  }
  const Stop r = capture_stop([] { CHATTER_CHK(1, 2); });
  EXPECT_EQ(r.out, "Current chatter:        SS#  1   Br#    2\n");
  EXPECT_TRUE(CHATFLAG(1));
  const std::int32_t after[] = {2, 0, 0, 0};
  for (std::int32_t b = 1; b <= 4; ++b) EXPECT_EQ(CHATCNTB(b, 1), after[b - 1]) << b;
  EXPECT_FALSE(CHATMSGB(2, 1));
  EXPECT_TRUE(CHATMSGB(4, 1));
}

TEST_F(Chatter, SmallAlternationsAndRampsAreNotChatter) {
  build();
  double v = 0.0;
  for (int k = 0; k < 20; ++k) {
    v = v == 0.0 ? 0.0015 : 0.0;  // half the change 0.00075 under the level 0.001
    next(1, 1, v);
    EXPECT_EQ(std::abs(CHATCNTN(1, 1)), 1);
  }
  for (int k = 0; k < 20; ++k) {
    next(1, 2, 0.5 * k);
    EXPECT_EQ(CHATCNTB(1, 1), 1);
  }
  EXPECT_FALSE(CHATFLAG(1));
  // Mode 3 changes nothing.
  CHATCNTN(1, 1) = 4;
  VNODENEW(1) = 100.0;
  CHATTER_CHK(1, 3);
  EXPECT_EQ(CHATCNTN(1, 1), 4);
}

TEST_F(Chatter, WideSubsystemNumberPrintsAsterisks) {
  build(100);
  CHATFLAG(100) = false;
  Stop r = capture_stop([&] {
    double v = 0.0;
    for (int k = 0; k < 6; ++k) next(100, 2, v = 1.0 - v);
  });
  EXPECT_EQ(r.out, "Current chatter:        SS# **   Br#    1\n");
}

TEST_F(Chatter, SubsystemOptions) {
  build();
  SET_SSFLAGS(1, 1, 2);
  EXPECT_TRUE(INTERPOLATE(1));
  EXPECT_FALSE(REMOVE_CHATTER(1));
  SET_SSFLAGS(1, 0, 1);
  EXPECT_FALSE(INTERPOLATE(1));
  EXPECT_TRUE(REMOVE_CHATTER(1));
}

}  // namespace
}  // namespace kalvo::nettest
