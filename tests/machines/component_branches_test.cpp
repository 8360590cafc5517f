// Component branch definitions against the series R-C companion worked by
// hand, the harmonic-table rows they add, and the Norton completion.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../network/net_test_util.hpp"
#include "machines/component_branches.hpp"

namespace kalvo::nettest {
namespace {

constexpr double kDelt = 50e-6;

class ComponentBranch : public NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    begin_case({.nodes = 3, .branches = 8}, kDelt);
    for (int k = 0; k < 5; ++k) add_branch(1, {.from = 1, .to = 2, .r = 3.0});
    end_case();
    ISINITSTEP = true;
  }
};

// 10 ohm and 1 uF at 50 us: the capacitor's companion resistance is
// DELT / (2 C) = 25 ohm, so G = 1/35.
// The branch was a model branch of the branch data (code D): it becomes an
// ordinary R-C branch whose capacitor keeps its history in the network.
TEST_F(ComponentBranch, SeriesRcAtFiftyMicroseconds) {
  DEFRDBR(5, 1) = true;
  RC_BRANCH(1, 5, 10.0, 1.0);
  EXPECT_DOUBLE_EQ(GEQ(5, 1), 0.02857142857142857);
  EXPECT_DOUBLE_EQ(GEQD(5, 1), 0.02857142857142857);
  EXPECT_DOUBLE_EQ(GON(5, 1), 0.02857142857142857);
  EXPECT_DOUBLE_EQ(GOFF(5, 1), 0.02857142857142857);
  EXPECT_DOUBLE_EQ(G2C(5, 1), 0.04);
  EXPECT_DOUBLE_EQ(RCG(5, 1), 0.7142857142857143);
  EXPECT_DOUBLE_EQ(RSL(5, 1), 7.142857142857143);
  EXPECT_TRUE(CAPACITR(5, 1));
  EXPECT_TRUE(RESISTOR(5, 1));
  EXPECT_FALSE(INDUCTOR(5, 1));
  EXPECT_FALSE(DEFRDBR(5, 1));
  EXPECT_EQ(BRANCH_R(5, 1), 10.0);
  EXPECT_DOUBLE_EQ(BRANCH_C(5, 1), 1e-6);
  ASSERT_EQ(NHARM, 1);
  EXPECT_EQ(IHARM(1, 1), 9);
  EXPECT_EQ(IHARM(1, 2), 5);
  EXPECT_EQ(IHARM(1, 3), 0);
  EXPECT_EQ(IHARM(1, 8), 1);

  // Not the first step of a run from the case files: nothing.
  ISINITSTEP = false;
  RC_BRANCH(1, 4, 10.0, 1.0);
  EXPECT_EQ(NHARM, 1);
  EXPECT_DOUBLE_EQ(GEQ(4, 1), 1.0 / 3.0);
}

TEST_F(ComponentBranch, SeriesRcLimits) {
  // Without a capacitor: a plain resistor.
  RC_BRANCH(1, 1, 8.0, 0.0);
  EXPECT_DOUBLE_EQ(GEQ(1, 1), 0.125);
  EXPECT_FALSE(CAPACITR(1, 1));
  EXPECT_EQ(BRANCH_R(1, 1), 8.0);
  // No resistance: a model branch without conductance; the rest untouched.
  RC_BRANCH(1, 2, 0.0, 1.0);
  EXPECT_TRUE(DEFRDBR(2, 1));
  EXPECT_EQ(GEQ(2, 1), 0.0);
  EXPECT_EQ(BRANCH_R(2, 1), 3.0);
  EXPECT_FALSE(CAPACITR(2, 1));
  EXPECT_EQ(NHARM, 2);
  EXPECT_EQ(IHARM(2, 2), 2);
}

TEST_F(ComponentBranch, ResistiveModelBranch) {
  struct Row {
    double r;
    double g;
  };
  std::int32_t br = 1;
  for (const Row& row : {Row{4.0, 0.25}, Row{0.0, 0.0}, Row{-2.0, 0.0}}) {
    SCOPED_TRACE(row.r);
    R_BRANCH(1, br, row.r);
    EXPECT_EQ(GEQ(br, 1), row.g);
    EXPECT_EQ(BRANCH_R(br, 1), 1.0);
    EXPECT_TRUE(RESISTOR(br, 1));
    EXPECT_TRUE(DEFRDBR(br, 1));
    EXPECT_EQ(NHARM, br);
    EXPECT_EQ(IHARM(br, 1), 9);
    EXPECT_EQ(IHARM(br, 2), br);
    ++br;
  }
}

// The network's current GEQ V + CCBR equals the model current stored
// first in CCBR.
TEST_F(ComponentBranch, NortonCompletion) {
  R_BRANCH(1, 3, 4.0);
  VNODE(1, 1) = 10.0;
  VNODE(2, 1) = 2.0;
  CCBR(3, 1) = 5.0;
  EXPECT_DOUBLE_EQ(CCBR_NORTON(1, 3), 3.0);
  EXPECT_DOUBLE_EQ(CCBR(3, 1), 3.0);
  EXPECT_DOUBLE_EQ(GEQ(3, 1) * (VNODE(1, 1) - VNODE(2, 1)) + CCBR(3, 1), 5.0);
  R_BRANCH(1, 4, 0.0);
  CCBR(4, 1) = 5.0;
  EXPECT_EQ(CCBR_NORTON(1, 4), 5.0);
}

TEST_F(ComponentBranch, FullHarmonicTableAndBadBranches) {
  NHARM = MAXHARM;
  Stop full = capture_stop([&] { R_BRANCH(1, 1, 4.0); });
  EXPECT_FALSE(full.stopped);
  EXPECT_EQ(NHARM, MAXHARM);
  EXPECT_TRUE(full.has("Harmonic-solution table full")) << full.out;
  EXPECT_DOUBLE_EQ(GEQ(1, 1), 0.25);
  NHARM = 0;
  struct Row {
    const char* routine;
    std::function<void()> call;
  };
  const std::vector<Row> rows = {
      {"RC_BRANCH", [] { RC_BRANCH(1, 9, 1.0, 1.0); }},
      {"R_BRANCH", [] { R_BRANCH(1, 0, 1.0); }},
      {"CCBR_NORTON", [] { CCBR_NORTON(2, 1); }},
  };
  for (const Row& row : rows) {
    Stop r = capture_stop(row.call);
    EXPECT_TRUE(r.stopped) << row.routine;
    std::string stop = "ERROR: Abnormal termination of KALVO by ";
    stop += row.routine;
    EXPECT_TRUE(r.has(stop)) << r.out;
  }
}

}  // namespace
}  // namespace kalvo::nettest
